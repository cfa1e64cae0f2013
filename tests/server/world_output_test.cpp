/*
 * Tests the reader of one world server stream, pump_world_server_output, and the console writer.
 * Each test spawns a child that prints known bytes into a pipe, hands that pipe to the pump, and
 * checks what reached the optional log file, the line channel (prefixed "[mangosd]" for standard
 * output, "[mangosd!]" for errors), the ready flag, the error reason and streams_open. The checks
 * come right after each pump call, so they rely on the call having read its stream to the end.
 * Blank lines are dropped, line ends are trimmed, non-UTF-8 lines are decoded from the console
 * code page, and database passwords are masked.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include "server/world_server.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace qro;

namespace {

// A pipe carrying what the program prints, then its end.
platform::PipeEnd output_of(const fs::path& program, const std::vector<std::string>& args, platform::Child& writer,
                            const std::string& bytes = {}) {
    // Only standard output is piped; the bytes to print travel in the environment variable
    // QRO_BYTES, set even when empty.
    platform::SpawnRequest launch;
    launch.program = program;
    launch.args = args;
    launch.env = {{"QRO_BYTES", bytes}};
    launch.std_out = platform::StreamTarget::pipe();
    auto child = platform::spawn(launch);
    if (!child) ADD_FAILURE() << child.error();
    else writer = std::move(*child);
    return std::move(writer.std_out());
}

#ifdef _WIN32
// The bytes go through a file: the environment holds UTF-16 there.
platform::PipeEnd stream_of(const std::string& bytes, platform::Child& writer) {
    // Static, so one scratch folder serves every call, and count gives each call a fresh file
    // name: bytes-1, bytes-2 and so on.
    static test::ScratchDir dir;
    static int count = 0;
    const fs::path file = dir / fmt::format("bytes-{}", ++count);
    test::write_file(file, bytes);
    // The helper program named by QRO_WIN32_CHILD_PATH is run with "cat" and the file, as its
    // arguments say.
    return output_of(QRO_WIN32_CHILD_PATH, {"cat", file.string()}, writer);
}

platform::PipeEnd megabyte_of_z(platform::Child& writer) {
    // Same helper run with "fill" and 1000000, standing where the shell pipeline below produces
    // one million bytes.
    return output_of(QRO_WIN32_CHILD_PATH, {"fill", "1000000"}, writer);
}

// A byte as the console's code page reads it (the OEM one on Windows).
std::string console_byte(unsigned char byte) {
    wchar_t wide = 0;
    // OEM byte to one UTF-16 unit first; a failed conversion gives "?" rather than an empty
    // string.
    if (::MultiByteToWideChar(CP_OEMCP, 0, reinterpret_cast<const char*>(&byte), 1, &wide, 1) != 1) return "?";
    char utf8[8] = {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, &wide, 1, utf8, sizeof utf8, nullptr, nullptr);
    // A non-positive count from the second conversion gives an empty string.
    return std::string(utf8, static_cast<std::size_t>(n > 0 ? n : 0));
}
#else
// A pipe carrying exactly these bytes, then its end.
platform::PipeEnd stream_of(const std::string& bytes, platform::Child& writer) {
    // printf '%s' writes the variable as it is, adding no line feed, so the test controls whether
    // the last line ends with one.
    return output_of("/bin/sh", {"-c", "printf '%s' \"$QRO_BYTES\""}, writer, bytes);
}

platform::PipeEnd megabyte_of_z(platform::Child& writer) {
    // The pipeline ends after exactly 1000000 bytes; head's exit status becomes the child's, which
    // the last test reads.
    return output_of("/bin/sh", {"-c", "yes zzzzzzzz | head -c 1000000"}, writer);
}

// A byte as the console's code page reads it (Windows-1252 here).
std::string console_byte(unsigned char byte) { return byte == 0xE8 ? "è" : byte == 0x80 ? "€" : "?"; }
#endif

// try_recv returns nothing once the queue is empty, so this collects only lines already sent and
// never waits for more.
std::vector<std::string> drain(shared::LineReceiver& receiver) {
    std::vector<std::string> lines;
    while (auto line = receiver.try_recv()) lines.push_back(*line);
    return lines;
}

// The bytes cover each rule: an empty line and a line of spaces, tab and carriage return are
// dropped; "Cartes\r\n" loses its carriage return; the line with bytes 0xE8 and 0x80 is not UTF-8
// and goes through the console code page; "  retrait gardé" keeps its leading spaces but loses the
// trailing space and the two bytes after it; the 20000-byte line with no line feed still arrives.
TEST(WorldOutput, NonBlankLinesTrimmedAndDecodedReachLogAndChannel) {
    test::ScratchDir dir;
    const std::string long_line(20000, 'y');
    const std::string bytes = "Chargement\n\n  \t\r\nCartes\r\nCaract\xE8re \x80\n  retrait gardé \xC2\xA0\n" +
                              std::string("World initialized\n") + long_line;  // no final line feed
    auto log = server::create_output_file(dir / "console.log");
    ASSERT_TRUE(log);
    auto [sender, receiver] = shared::make_line_channel();
    // Shared with the pump, which sets it once it sees "World initialized".
    auto ready = std::make_shared<std::atomic<bool>>(false);
    platform::Child writer;
    auto output = std::make_shared<server::WorldOutput>();
    server::pump_world_server_output(stream_of(bytes, writer), server::OutputStream::Standard, std::move(sender), ready,
                                     *log, output);
    // Resetting the log handle closes the file, so the reading below sees everything written.
    log->reset();

    // A line that is not UTF-8 is in the console's code page.
    const std::vector<std::string> expected = {
        "Chargement",        "Cartes", "Caract" + console_byte(0xE8) + "re " + console_byte(0x80), "  retrait gardé",
        "World initialized", long_line};
    std::string expected_log;
    std::vector<std::string> expected_sent;
    for (const auto& line : expected) {
        expected_log += line + "\n";
        expected_sent.push_back("[mangosd] " + line);
    }
    EXPECT_EQ(test::read_file(dir / "console.log"), expected_log);
    EXPECT_EQ(drain(receiver), expected_sent);
    // Set by the "World initialized" line of standard output.
    EXPECT_TRUE(ready->load());
    EXPECT_EQ(output->error_lines.reason(), std::nullopt) << "standard output is no reason";
    // A fresh WorldOutput counts two open streams; each finished pump lowers the count by one, so
    // one stream read leaves 1.
    EXPECT_EQ(output->streams_open, 1);
    // The child has been reaped and exited normally once its whole output was read.
    EXPECT_TRUE(writer.wait());
}

// Passing nullptr as the log is allowed: lines still reach the channel and the reason.
TEST(WorldOutput, ErrorStreamWithoutLogOrReceiverKeepsReading) {
    auto [sender, receiver] = shared::make_line_channel();
    auto ready = std::make_shared<std::atomic<bool>>(false);
    platform::Child writer;
    auto output = std::make_shared<server::WorldOutput>();
    server::pump_world_server_output(stream_of("  la cause  \n-----\n \n", writer), server::OutputStream::Error, sender,
                                     ready, nullptr, output);
    // The reason is trimmed on both sides, and a line of dashes does not replace it because it
    // says nothing.
    EXPECT_EQ(output->error_lines.reason(), "la cause") << "the last line that says something";
    // Reading a single stream brings the count from two down to 1.
    EXPECT_EQ(output->streams_open, 1);
    server::pump_world_server_output(stream_of("avertissement\nWorld initialized\n", writer),
                                     server::OutputStream::Error, sender, ready, nullptr, output);
    // Channel lines keep their leading spaces, lose trailing ones, and skip the blank line, unlike
    // the reason.
    EXPECT_EQ(drain(receiver), (std::vector<std::string>{"[mangosd!]   la cause", "[mangosd!] -----",
                                                         "[mangosd!] avertissement", "[mangosd!] World initialized"}));
    EXPECT_TRUE(ready->load()) << "the error stream sets the flag too";
    EXPECT_EQ(output->error_lines.reason(), "World initialized");
    // The second stream read ends the count at 0.
    EXPECT_EQ(output->streams_open, 0);

    // With the receiver gone the reader still drains the whole stream.
    { auto gone = std::move(receiver); }
    server::pump_world_server_output(megabyte_of_z(writer), server::OutputStream::Error, sender, ready, nullptr,
                                     nullptr);
    // Exit status 0 shows head wrote all million bytes: a reader that stopped early would have
    // left the writer failing on a closed pipe.
    EXPECT_EQ(writer.wait(), 0);
}

// The real server that cannot reach its database prints the connection text
// with its password: neither the console log, nor the channel, nor the reason
// holds it.
TEST(WorldOutput, ConnectionTextsArriveMasked) {
    test::ScratchDir dir;
    auto log = server::create_output_file(dir / "console.log");
    ASSERT_TRUE(log);
    auto [sender, receiver] = shared::make_line_channel();
    auto ready = std::make_shared<std::atomic<bool>>(false);
    platform::Child writer;
    auto output = std::make_shared<server::WorldOutput>();
    const std::string bytes =
        "Could not connect to MySQL database at 127.0.0.1: Can't connect to server on '127.0.0.1' (111)\n\n"
        "Cannot connect to world database 127.0.0.1;3317;mangos;app-Pw-42;tbcmangos\n";
    // Error stream, so masked lines also feed the reason.
    server::pump_world_server_output(stream_of(bytes, writer), server::OutputStream::Error, std::move(sender), ready,
                                     *log, output);
    log->reset();
    // The fourth semicolon field of the connection text, the password, is replaced by "<masqué>".
    const std::string masked = "Cannot connect to world database 127.0.0.1;3317;mangos;<masqué>;tbcmangos";
    EXPECT_EQ(test::read_file(dir / "console.log"),
              "Could not connect to MySQL database at 127.0.0.1: Can't connect to server on '127.0.0.1' (111)\n" +
                  masked + "\n");
    const auto sent = drain(receiver);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], "[mangosd!] " + masked);
    // The reason keeps the cause the line before gives.
    EXPECT_EQ(
        output->error_lines.reason(),
        "Could not connect to MySQL database at 127.0.0.1: Can't connect to server on '127.0.0.1' (111) " + masked);
    EXPECT_TRUE(writer.wait());

    // The installation's own password, in a form no server line has.
    auto [own_sender, own_receiver] = shared::make_line_channel();
    // The last argument lists known passwords: this line has six fields, a form the server's own
    // text does not have, and the password with its spaces is still masked.
    server::pump_world_server_output(stream_of("db=x;127.0.0.1;3306;mangos;Pw42 avec espace;tbcmangos\n", writer),
                                     server::OutputStream::Error, std::move(own_sender), ready, nullptr, output,
                                     {"Pw42 avec espace"});
    EXPECT_EQ(drain(own_receiver),
              std::vector<std::string>{"[mangosd!] db=x;127.0.0.1;3306;mangos;<masqué>;tbcmangos"});
    // The same output object is reused, so its reason is replaced by this stream's last meaningful
    // line.
    EXPECT_EQ(output->error_lines.reason(), "db=x;127.0.0.1;3306;mangos;<masqué>;tbcmangos");
    EXPECT_TRUE(writer.wait());
}

// The server reads its console in the console's code page: accents typed in the
// launcher reach it as it reads them.
TEST(WorldConsole, LinesGoInTheConsoleCodePage) {
    platform::SpawnRequest launch;
#ifdef _WIN32
    // The expected bytes below are written for these two OEM code pages only; other pages skip the
    // test.
    if (::GetOEMCP() != 437 && ::GetOEMCP() != 850) GTEST_SKIP() << "OEM code page " << ::GetOEMCP();
    launch.program = QRO_WIN32_CHILD_PATH;
    launch.args = {"input"};
    const std::string expected = "annonce V\x82rit\x82 \x85 tous\n";
#else
    // cat echoes its input unchanged, so the UTF-8 command comes back as written.
    launch.program = "/bin/cat";
    const std::string expected = "annonce Vérité à tous\n";
#endif
    launch.std_in = platform::StreamTarget::pipe();
    launch.std_out = platform::StreamTarget::pipe();
    auto child = platform::spawn(launch);
    ASSERT_TRUE(child) << child.error();
    server::WorldServer world;
    world.process = std::move(*child);
    // The child's standard input pipe becomes the holder's console, which write_world_console
    // writes to.
    world.console = std::move(world.process.std_in());
    // The command goes without a line feed; the expected output shows one line feed added by the
    // writer.
    ASSERT_TRUE(server::write_world_console(world, "annonce Vérité à tous"));
    // Closing the console ends the child's input, so cat or the helper exits and the read below
    // reaches its end.
    world.console.close();
    EXPECT_EQ(test::read_to_end(world.process.std_out()), expected);
    EXPECT_EQ(world.process.wait(), 0);
}

}  // namespace
