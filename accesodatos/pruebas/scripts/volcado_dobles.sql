/*M!999999\- enable the sandbox mode */
-- MariaDB dump 10.19  Distrib 10.11.6-MariaDB, for debian-linux-gnu (x86_64)
/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;
/*!40101 SET NAMES utf8mb4 */;
/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;/*!40103 SET TIME_ZONE='+00:00' */;
DROP TABLE IF EXISTS `lineas`;
/*!40101 SET @saved_cs_client     = @@character_set_client */;
CREATE TABLE `lineas` (
  `id` int(11) NOT NULL,
  `importe` decimal(10,2) DEFAULT NULL,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
/*!40101 SET character_set_client = @saved_cs_client */;
INSERT INTO `lineas` VALUES (1,10.50),(2,-3.00);
/*!50003 SET @saved_sql_mode       = @@sql_mode */ ;
DELIMITER ;;
/*!50003 CREATE*/ /*!50003 TRIGGER `lineas_bu` BEFORE UPDATE ON `lineas` FOR EACH ROW BEGIN
  IF NEW.importe < 0 THEN SET NEW.importe = 0; END IF;
END */;;
DELIMITER ;
/*!50003 SET sql_mode              = @saved_sql_mode */ ;
/*M!100100 SET @marca = 1 */; /*!40101 SET @otra = 2 */; /*M!100100 SET @tercera = 3*/;
DELIMITER ;;
/*!50003 CREATE*/ /*!50003 TRIGGER `lineas_bi` BEFORE INSERT ON `lineas` FOR EACH ROW BEGIN
  /* a note; inside the body */ SET NEW.importe = ABS(NEW.importe);
  SET NEW.id = NEW.id + 100;
END */;;
DELIMITER ;
INSERT INTO `lineas` VALUES (3,-4.25);
