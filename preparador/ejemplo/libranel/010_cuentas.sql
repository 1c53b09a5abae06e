-- Chart of accounts: runs on every preparation, so it only adds what is missing.
CREATE TABLE IF NOT EXISTS pruebalibranel.lbn_cuentas (
  CUENTA VARCHAR(12) PRIMARY KEY,
  DESCRIPCION VARCHAR(120) NOT NULL
);

INSERT IGNORE INTO PruebaLibranel.lbn_cuentas VALUES
  ('430', 'Clientes'),
  ('572', 'Bancos e instituciones de crédito c/c vista, euros'),
  ('700', 'Ventas de mercaderías'),
  ('477', 'Hacienda Pública, IVA repercutido');
