// Every message number of the library's catalog (runtime/tqlib.msg, set 1),
// under one name each: the errors and warnings the library records, the
// system-error format and the SQL states it loads as data.  A record carries
// its number to the caller, who may compare it with these names; the catalog
// gives its text.  The two lists are one: a check of the documentation
// (packaging/check_docs.cmake) fails when a name here has no text in the
// catalog or a catalog number has no name here.
//
// The names keep the prefix of the layer that records them: BOS_ for the
// file and system errors of the platform layer, TQ_ for the core's own.
#ifndef TQ_RUNTIME_TQMSGNUM_H
#define TQ_RUNTIME_TQMSGNUM_H

enum : unsigned short {
  // SQL states given to converted-text warnings and errors.
  TQ_MSG_STATE_WARNING = 2,     // "01000"
  TQ_MSG_STATE_TRUNCATED = 4,   // "01004"
  TQ_MSG_STATE_GENERAL = 60,    // "HY000"

  // Files: the mapping of system error numbers, and the file primitives.
  BOS_ERR_DELETE = 1502,          // with the name
  BOS_ERR_NO_MEMORY = 1503,       // ENOMEM from the system
  BOS_ERR_DISK_FULL = 1506,
  BOS_ERR_BAD_HANDLE = 1507,
  BOS_ERR_ACCESS = 1508,          // with the name
  BOS_ERR_NOT_FOUND = 1509,       // with the name
  BOS_ERR_PATH_NOT_FOUND = 1510,  // with the name
  BOS_ERR_TOO_MANY_OPEN = 1511,
  BOS_ERR_LOCKED = 1512,
  BOS_ERR_NO_LOCKS = 1514,
  BOS_ERR_IN_USE = 1518,          // with the name
  BOS_ERR_NOT_PERMITTED = 1519,   // with the name
  BOS_ERR_EXISTS = 1520,          // with the name
  BOS_ERR_DEADLOCK = 1521,        // with the name

  // Numbers, hexadecimal text, string buffers and conversions.
  TQ_ERR_NUMBER_TOO_LARGE = 2701,  // with the text
  TQ_ERR_NOT_A_NUMBER = 2702,      // with the text
  TQ_ERR_BAD_HEX_DIGIT = 2708,
  TQ_ERR_BORROWED_BUFFER = 2716,   // a string that does not own its buffer must grow
  TQ_ERR_ICU_TRUNCATED = 2735,     // warning
  TQ_ERR_ICU_ILLEGAL_CHAR = 2736,  // warning
  TQ_ERR_ICU_FAILURE = 2737,
  TQ_ERR_ICU_BAD_TABLE = 2738,
  TQ_ERR_ICU_NO_DATA = 2739,       // the code page follows the text
  TQ_ERR_FOREIGN_CODE_PAGE = 2740, // with the connection string's key

  // Files again, the numbers of the system layer.
  BOS_ERR_READ_ONLY_FILE = 30040,  // with the name
  BOS_ERR_SYSTEM = 30041,          // with the system's error number and text
  BOS_ERR_RENAME = 30042,          // with both names
  BOS_ERR_TOO_MANY_FILES = 30045,
  BOS_ERR_TOO_LARGE = 30047,       // with the name
  BOS_ERR_READ_ONLY_FS = 30049,    // with the name
  // Not an error: the format that joins the system's text and a file name
  // behind BOS_ERR_SYSTEM ("%s, file %s").
  BOS_MSG_SYSTEM_FORMAT = 30050,
  // A file whose size or contents changed while it was being read through,
  // so that what was read is no single state of it.
  BOS_ERR_CHANGED_WHILE_READ = 30051,  // with the name
  // A file read whole and copied, then written to (updated in place) or
  // replaced by another file before the copy was put in its place: it is
  // kept as it is, newer than the copy.
  BOS_ERR_CHANGED_AFTER_COPY = 30052,   // with the name
  BOS_ERR_REPLACED_AFTER_COPY = 30053,  // with the name
  // A full disk met while writing or creating a named file
  // (BOS_ERR_DISK_FULL when no name is known).
  BOS_ERR_DISK_FULL_FOR = 30054,  // with the name

  // The memory error; its text is also built in, for a heap too short to
  // load it.
  TQ_ERR_OUT_OF_MEMORY = 30190
};

#endif
