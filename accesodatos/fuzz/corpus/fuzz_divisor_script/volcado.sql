/*M!999999\- enable the sandbox mode */
/*!40101 SET NAMES utf8mb4 */;
use base
charset utf8mb4
SELECT 1\g
SELECT 2 \c
SELECT 3; quit
SELECT 4;
