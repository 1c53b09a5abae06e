SELECT 'it''s', "a\"b", 1--1, `x``y`;
SELECT \N;
SELECT 1 -- fin
