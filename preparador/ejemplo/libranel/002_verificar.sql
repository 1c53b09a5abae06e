-- Verifier: runs last, once, and fails when the schema is incomplete.
DELIMITER //
CREATE OR REPLACE PROCEDURE pruebalibranel.lbn_verificar()
BEGIN
  IF (SELECT COUNT(*) FROM information_schema.TABLES
      WHERE TABLE_SCHEMA = 'pruebalibranel'
        AND TABLE_NAME IN ('lbn_empresas', 'lbn_cuentas', 'lbn_version')) < 3 THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'El esquema de Libranel está incompleto.';
  END IF;
END//
DELIMITER ;
CALL pruebalibranel.lbn_verificar();
