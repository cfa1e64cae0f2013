#include <gtest/gtest.h>

#include "server/world_server.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace qro;

namespace {

// A pipe carrying what the shell command prints, then its end.
platform::PipeEnd output_of(const std::string& command, platform::Child& writer,
                            const std::string& bytes = {}) {
    platform::SpawnRequest launch;
    launch.program = "/bin/sh";
    launch.args = {"-c", command};
    launch.env = {{"QRO_BYTES", bytes}};
    launch.std_out = platform::StreamTarget::pipe();
    auto child = platform::spawn(launch);
    if (!child) ADD_FAILURE() << child.error();
    else writer = std::move(*child);
    return std::move(writer.std_out());
}

// A pipe carrying exactly these bytes, then its end.
platform::PipeEnd stream_of(const std::string& bytes, platform::Child& writer) {
    return output_of("printf '%s' \"$QRO_BYTES\"", writer, bytes);
}

std::vector<std::string> drain(shared::LineReceiver& receiver) {
    std::vector<std::string> lines;
    while (auto line = receiver.try_recv()) lines.push_back(*line);
    return lines;
}

TEST(WorldOutput, NonBlankLinesTrimmedAndDecodedReachLogAndChannel) {
    test::ScratchDir dir;
    const std::string long_line(20000, 'y');
    const std::string bytes = "Chargement\n\n  \t\r\nCartes\r\nCaract\xE8re \x80\n  retrait gardé \xC2\xA0\n" +
                              std::string("World initialized\n") + long_line;  // no final line feed
    auto log = server::create_output_file(dir / "console.log");
    ASSERT_TRUE(log);
    auto [sender, receiver] = shared::make_line_channel();
    auto ready = std::make_shared<std::atomic<bool>>(false);
    platform::Child writer;
    server::pump_world_server_output(stream_of(bytes, writer), server::OutputStream::Standard, std::move(sender),
                                     ready, *log);
    log->reset();

    // A line that is not UTF-8 is in the console's code page.
    const std::vector<std::string> expected = {"Chargement", "Cartes", "Caractère €", "  retrait gardé",
                                               "World initialized", long_line};
    std::string expected_log;
    std::vector<std::string> expected_sent;
    for (const auto& line : expected) {
        expected_log += line + "\n";
        expected_sent.push_back("[mangosd] " + line);
    }
    EXPECT_EQ(test::read_file(dir / "console.log"), expected_log);
    EXPECT_EQ(drain(receiver), expected_sent);
    EXPECT_TRUE(ready->load());
    writer.wait();
}

TEST(WorldOutput, ErrorStreamWithoutLogOrReceiverKeepsReading) {
    auto [sender, receiver] = shared::make_line_channel();
    auto ready = std::make_shared<std::atomic<bool>>(false);
    platform::Child writer;
    server::pump_world_server_output(stream_of("avertissement\nWorld initialized\n", writer),
                                     server::OutputStream::Error, sender, ready, nullptr);
    EXPECT_EQ(drain(receiver), (std::vector<std::string>{"[mangosd!] avertissement", "[mangosd!] World initialized"}));
    EXPECT_TRUE(ready->load()) << "the error stream sets the flag too";

    // With the receiver gone the reader still drains the whole stream.
    { auto gone = std::move(receiver); }
    server::pump_world_server_output(output_of("yes zzzzzzzz | head -c 1000000", writer),
                                     server::OutputStream::Error, sender, ready, nullptr);
    EXPECT_EQ(writer.wait(), 0);
}

}  // namespace
