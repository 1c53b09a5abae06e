DROP PROCEDURE IF EXISTS clasifica;
DELIMITER $$
CREATE PROCEDURE clasifica(IN n INT, OUT r VARCHAR(20))
BEGIN
  -- a comment; with a semicolon
  IF n < 0 THEN
    SET r = 'negativo;';
  ELSEIF n = 0 THEN
    SET r = "cero;";
  ELSE
    CASE WHEN n > 100 THEN SET r = 'grande'; ELSE SET r = 'pequeño'; END CASE;
  END IF;
END$$
CREATE FUNCTION doble(x INT) RETURNS INT DETERMINISTIC
BEGIN
  # hash comment; here
  RETURN x * 2; /* block; comment */
END $$
DELIMITER ;
CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(30));
INSERT INTO t VALUES (1, doble(21));
