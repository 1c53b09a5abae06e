CREATE TABLE textos (id INT PRIMARY KEY, s VARCHAR(100), b VARBINARY(10), `punto;coma` INT);
INSERT INTO textos VALUES (1, 'a;b', x'3B3B', 1), (2, "c;d", b'00111011', 2);
INSERT INTO textos VALUES (3, 'it''s; ok', NULL, 3), (4, 'it\'s; ok', NULL, 4);
INSERT INTO textos VALUES (5, 'ends in backslash\\', NULL, 5), (6, "dq""x;", NULL, 6);
INSERT INTO textos VALUES (7, 'line
break;', NULL, 7); -- trailing comment; with semicolon
INSERT INTO textos VALUES (8, /* inline; comment */ 'x', NULL, 8); # hash; comment
INSERT INTO `textos` (`id`, `punto;coma`) VALUES (9, 1--1);
CREATE TABLE calculo AS SELECT 1--1 AS menos, 2 AS dos;
INSERT INTO textos VALUES (10, '#not a comment', NULL, 10), (11, '-- nor this', NULL, 11)
