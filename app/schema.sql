-- The families database of a new installation. Yes/no columns hold -1 (yes) or 0 (no); dates and
-- times are text "yyyy-MM-dd hh:mm:ss.zzz" (a time of day alone: "hh:mm:ss.zzz"). FamilyUID is the
-- family's identity: made when it is added, never given to another child.
CREATE TABLE tblFamilies (
  FamilyID INTEGER PRIMARY KEY AUTOINCREMENT,
  FirstName TEXT NOT NULL COLLATE NOCASE,
  LastName TEXT COLLATE NOCASE,
  Parent TEXT COLLATE NOCASE,
  "Current" YESNO NOT NULL DEFAULT 0,
  NoUploadToWeb YESNO NOT NULL DEFAULT 0,
  NoCopyToCd YESNO NOT NULL DEFAULT 0,
  FamDaysMam YESNO NOT NULL DEFAULT 0,
  FamDaysMpm YESNO NOT NULL DEFAULT 0,
  FamDaysTam YESNO NOT NULL DEFAULT 0,
  FamDaysTpm YESNO NOT NULL DEFAULT 0,
  FamDaysWam YESNO NOT NULL DEFAULT 0,
  FamDaysWpm YESNO NOT NULL DEFAULT 0,
  FamDaysTHam YESNO NOT NULL DEFAULT 0,
  FamDaysTHpm YESNO NOT NULL DEFAULT 0,
  FamDaysFam YESNO NOT NULL DEFAULT 0,
  FamDaysFpm YESNO NOT NULL DEFAULT 0,
  FamDaysOverride YESNO NOT NULL DEFAULT 0,
  StartDate DATETIME,
  EndDate DATETIME,
  FamilyUID TEXT
);

-- The parameter row: exactly one row, one column per parameter.
CREATE TABLE _tblParams (
  DBversion INTEGER,
  LastDbUpdate DATETIME,
  LastExport DATETIME,
  LastExportFromPC TEXT,
  MorningSessEnd DATETIME,
  AfternoonSessEnd DATETIME,
  PrivacyText TEXT,
  WebAllowPriv INTEGER,
  WebCopyPriv INTEGER,
  CdAllowPriv INTEGER,
  CdCopyPriv INTEGER
);

INSERT INTO _tblParams (DBversion, MorningSessEnd, AfternoonSessEnd)
VALUES (1, '12:30:00.000', '15:30:00.000');
