-- Statements that travel in batches, between statements that go alone.
CREATE TABLE pedidos (id INT PRIMARY KEY, nota VARCHAR(100), total DECIMAL(10,2));
CREATE TABLE registro (id INT AUTO_INCREMENT PRIMARY KEY, pedido INT, texto VARCHAR(100));
CREATE TRIGGER pedidos_ai AFTER INSERT ON pedidos FOR EACH ROW INSERT INTO registro (pedido, texto) VALUES (NEW.id, CONCAT('alta; ', NEW.nota));
INSERT INTO pedidos VALUES (1, 'uno; con punto y coma', 10.00); -- comentario; con punto y coma
INSERT INTO pedidos VALUES (2, "dos /* no es comentario */", 20.00); /* otro; comentario */
INSERT INTO pedidos VALUES (3, 'tres \'; DROP TABLE pedidos; -- ', 30.00); # fin; de línea
/*!40000 ALTER TABLE pedidos DISABLE KEYS */;
INSERT INTO pedidos VALUES (4, 'cuatro', 40.00) RETURNING id, nota;
/*!40000 ALTER TABLE pedidos ENABLE KEYS */;
UPDATE pedidos SET total = total * 2 WHERE id % 2 = 0;
SET @tope = 50;
DELETE FROM pedidos WHERE total > @tope;
DELIMITER //
CREATE PROCEDURE sumar(IN n INT)
BEGIN
  UPDATE pedidos SET total = total + n;
  INSERT INTO registro (pedido, texto) VALUES (0, 'suma; hecha');
END //
CREATE FUNCTION doble(x INT) RETURNS INT DETERMINISTIC RETURN x * 2 //
INSERT INTO pedidos VALUES (doble(10), 'veinte', 1.00) //
DELIMITER ;
CALL sumar(5);
INSERT INTO pedidos VALUES (doble(11), 'veintidós', 1.00);
SELECT COUNT(*) FROM pedidos;
INSERT INTO pedidos VALUES (23, 'veintitrés', 2.00);
REPLACE INTO pedidos VALUES (23, 'veintitrés bis', 3.00);
DO 1;
