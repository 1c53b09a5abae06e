-- Creation of the accounting database (first installation only).
-- Written against the developer database "pruebalibranel"; pasarelo renames it.
CREATE DATABASE pruebalibranel CHARACTER SET utf8mb4 COLLATE utf8mb4_spanish_ci;
USE pruebalibranel;

CREATE TABLE lbn_empresas (
  CODIGO_EMP CHAR(3) PRIMARY KEY,
  NOMBRE_EMP VARCHAR(80) NOT NULL,
  BASE_DATOS_REMESIAL_EMP VARCHAR(64) NULL,
  USUARIO_ALTA VARCHAR(20) NOT NULL,
  FECHA_ALTA TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE lbn_version (
  VERSION INT NOT NULL
);

INSERT INTO lbn_empresas (CODIGO_EMP, NOMBRE_EMP, USUARIO_ALTA)
VALUES ('001', 'Empresa inicial', 'INSTALADOR');
INSERT INTO lbn_version VALUES (1);
