-- World database: its version table and one table of content.
DROP TABLE IF EXISTS `db_version`;
CREATE TABLE `db_version` (
  `version` varchar(120) DEFAULT NULL,
  `creature_ai_version` varchar(120) DEFAULT NULL,
  `required_s2473_01_mangos` bit(1) DEFAULT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb3;
INSERT INTO `db_version` VALUES ('Mangos default database.',NULL,NULL);

DROP TABLE IF EXISTS `creature_template`;
CREATE TABLE `creature_template` (
  `Entry` mediumint(8) unsigned NOT NULL DEFAULT 0,
  `Name` char(100) NOT NULL DEFAULT '',
  PRIMARY KEY (`Entry`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb3;
INSERT INTO `creature_template` VALUES (1,'Waypoint (Only GM can see it)'),(68,'Stormwind City Guard');
