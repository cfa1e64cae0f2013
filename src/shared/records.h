#pragma once
// The plain records that the long operations fill and the shared status carries
// to the window. Each is cloned whole; none holds a handle.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qro {

// One inspection of the game client folder.
struct ClientInfo {
    std::filesystem::path folder;
    std::vector<std::string> missing_archives;            // required archives absent, in the official order
    std::optional<std::array<std::uint16_t, 4>> version;  // file version of WoW.exe
    bool exe_present = false;
    friend bool operator==(const ClientInfo&, const ClientInfo&) = default;
};

// A one-off text for the player: the page (or part of a page) of the action it
// answers shows it, in the colour of its kind, until the next action there.
enum class NoticePage : std::uint8_t { Home, Accounts, PlayerBots, Patches, Database, Backups, Settings, AddOns };
enum class NoticeKind : std::uint8_t {
    Done,     // what an action did
    Refused,  // why an action was not started
    Failed,   // why it failed
};
struct Notice {
    std::string text;
    NoticePage page = NoticePage::Home;
    NoticeKind kind = NoticeKind::Done;
    friend bool operator==(const Notice&, const Notice&) = default;
};

// One client data set ("dbc", "maps", "vmaps", "mmaps"; also its folder under Server/Data).
struct DataSetStatus {
    std::string name;
    bool present = false;
    friend bool operator==(const DataSetStatus&, const DataSetStatus&) = default;
};

// One of the files a working installation needs.
struct InstallComponent {
    std::string label;
    bool present = false;  // the expected path is a regular file
};

// The note of a verification without the manifest (its first section says the
// same), its file with the system's separator (platform::shown_path_text).
#ifdef _WIN32
inline constexpr std::string_view kNoManifestNote =
    "Manifeste Build\\files-manifest.json absent : seule la présence des composants a été contrôlée.";
#else
inline constexpr std::string_view kNoManifestNote =
    "Manifeste Build/files-manifest.json absent : seule la présence des composants a été contrôlée.";
#endif

// A full verification or a repair.
struct VerificationReport {
    std::vector<std::string> missing_files;  // relative to the root
    std::vector<std::string> altered_files;
    std::vector<DataSetStatus> data_sets;
    std::vector<std::string> notes;
    std::uint64_t files_checked = 0;
    bool manifest_present = false;
    // None: no database answered; false: missing, incomplete or the test failed.
    std::optional<bool> databases_complete;
    friend bool operator==(const VerificationReport&, const VerificationReport&) = default;
};

// An independent copy of every field: the report published in the status
// shares nothing with the orchestrator's.
inline VerificationReport clone_verification_report(const VerificationReport& report) { return report; }

// One game account of the list (random-bot accounts left out).
struct AccountRow {
    std::string username;
    std::uint8_t gm_level = 0;
    std::string last_login;  // "YYYY-MM-DD HH:MM"-like text, empty when never logged in
    std::uint64_t character_count = 0;
    friend bool operator==(const AccountRow&, const AccountRow&) = default;
};

// What a backup archive records about itself ("backup.json").
struct BackupManifest {
    std::uint32_t version = 1;
    std::string created;  // "YYYY-MM-DD HH:MM:SS", local time
    std::string label;
    std::uint64_t characters = 0;
    std::uint64_t accounts = 0;
    std::map<std::string, std::string> files;  // entry name -> SHA-256, lowercase hexadecimal
    friend bool operator==(const BackupManifest&, const BackupManifest&) = default;
};

struct BackupInfo {
    std::filesystem::path path;
    BackupManifest manifest;
    std::uint64_t size = 0;
    friend bool operator==(const BackupInfo&, const BackupInfo&) = default;
};

// One client patch archive.
struct PatchInfo {
    std::string name;  // relative to the client's Data folder, without ".off"
    std::filesystem::path path;
    std::uint64_t size = 0;
    bool enabled = false;
    bool official = false;
    bool loaded_by_client = false;
    friend bool operator==(const PatchInfo&, const PatchInfo&) = default;
};

// One AddOn folder.
struct AddonInfo {
    std::string name;  // folder name without ".off"
    std::filesystem::path path;
    std::string title;  // colour codes removed
    std::string version;
    std::string interface_version;  // the "## Interface:" number
    bool enabled = false;
    bool has_toc = false;
    friend bool operator==(const AddonInfo&, const AddonInfo&) = default;
};

// One column of a table, from the server's catalogue.
struct ColumnInfo {
    std::string name;
    std::string column_type;
    bool nullable = false;
    bool primary_key = false;
    std::optional<std::string> default_value;  // absent when the default is SQL NULL
    std::string extra;
    friend bool operator==(const ColumnInfo&, const ColumnInfo&) = default;
};

// One primary-key column of a record, as the explorer names the record it
// writes: the column and the cell's bytes, none for SQL NULL.
struct KeyValue {
    std::string column;
    std::optional<std::string> value;
    friend bool operator==(const KeyValue&, const KeyValue&) = default;
};

// The grid of one read statement.
struct SqlRows {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;  // a SQL NULL cell reads "NULL"
    // The shape of `rows`: true where the cell is SQL NULL, which tells it apart
    // from a text that reads "NULL".
    std::vector<std::vector<bool>> nulls;
    // The bytes of each cell that is not valid UTF-8 (its text shows U+FFFD in
    // place of each bad sequence), in row order; every other cell's bytes are
    // its text. A key is written back from its bytes, so it names its own record.
    struct RawCell {
        std::size_t row = 0;
        std::size_t column = 0;
        std::string bytes;
        friend bool operator==(const RawCell&, const RawCell&) = default;
    };
    std::vector<RawCell> raw_cells;
    bool truncated = false;  // more rows than the limit existed
    friend bool operator==(const SqlRows&, const SqlRows&) = default;
};

// The tables of one database, as the explorer lists them.
struct TableList {
    std::string database;
    std::vector<std::string> names;
    friend bool operator==(const TableList&, const TableList&) = default;
};

// One page of the database explorer's grid.
struct TablePage {
    std::string database_name;
    std::string table_name;
    std::vector<ColumnInfo> columns;
    SqlRows rows;
    std::uint64_t total = 0;  // rows of the table that match the filter
    std::uint64_t offset = 0;
    friend bool operator==(const TablePage&, const TablePage&) = default;
};

// The result of the last statement of the explorer (console or grid).
struct SqlOutcome {
    struct Rows {
        SqlRows rows;
        friend bool operator==(const Rows&, const Rows&) = default;
    };
    struct Affected {
        std::uint64_t count = 0;
        friend bool operator==(const Affected&, const Affected&) = default;
    };
    struct Error {
        std::string text;
        friend bool operator==(const Error&, const Error&) = default;
    };
    std::variant<Rows, Affected, Error> value;
    friend bool operator==(const SqlOutcome&, const SqlOutcome&) = default;
};

}  // namespace qro
