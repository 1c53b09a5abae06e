-- Stored routines: the DELIMITER lines work as in the mariadb client.
DELIMITER //
CREATE OR REPLACE PROCEDURE pruebalibranel.lbn_saldo_cuenta(IN pCuenta VARCHAR(12))
BEGIN
  -- Inside the body ";" does not end the statement.
  SELECT CUENTA, DESCRIPCION FROM lbn_cuentas WHERE CUENTA = pCuenta;
END//
DELIMITER ;

UPDATE pruebalibranel.lbn_version SET VERSION = VERSION + 1;
