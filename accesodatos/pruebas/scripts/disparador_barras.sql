CREATE TABLE cuentas (id INT PRIMARY KEY, saldo DECIMAL(10,2), estado VARCHAR(10));
delimiter //
CREATE TRIGGER cuentas_bi BEFORE INSERT ON cuentas FOR EACH ROW
BEGIN
  IF NEW.saldo < 0 THEN
    SET NEW.estado = 'rojo';
  ELSE
    SET NEW.estado = CASE WHEN NEW.saldo = 0 THEN 'cero' ELSE 'ok' END;
  END IF;
END //
DeLiMiTeR ;
INSERT INTO cuentas (id, saldo) VALUES (1, -5), (2, 0), (3, 7.5);
