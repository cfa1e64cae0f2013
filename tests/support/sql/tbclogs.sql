-- Logs database: its version table.
DROP TABLE IF EXISTS `logs_db_version`;
CREATE TABLE `logs_db_version` (
  `required_s2433_01_logs` bit(1) DEFAULT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb3;
