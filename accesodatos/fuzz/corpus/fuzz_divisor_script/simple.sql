SELECT 1;
SELECT 'a;b', "c;d", `e;f`; -- comentario
# otro
INSERT INTO t VALUES (1) /* en medio; */;
