// The simulator on a real pseudo-terminal: what a master opening the port sees.

#include "companel/link/answer.h"
#include "companel/link/requests.h"
#include "tests/tools/sim_fixture.h"
#include "tools/vkd2950-sim/simulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace simtest;
using Clock = std::chrono::steady_clock;

// The master's end of the line.
class Port {
public:
    explicit Port(const QString& path) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
        termios t{};
        if (fd_ >= 0 && tcgetattr(fd_, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~Port() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }
    void Send(const companel::Frame& f) const { SendBytes(ToBytes(f)); }
    // ASSERT_EQ inside a helper returns only from this helper, so a short or failed write marks
    // the test failed while the caller goes on to its receive.
    void SendBytes(const Bytes& b) const {
        ASSERT_EQ(::write(fd_, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    // Each read is kept as its own chunk and stamped on arrival, so a test can measure when the
    // last byte came relative to when its request went out.
    struct Chunk {
        Bytes Data;
        Clock::time_point At;
    };
    // Everything that arrives until `quietMs` pass without a byte.
    std::vector<Chunk> Receive(int firstMs, int quietMs) const {
        std::vector<Chunk> chunks;
        // The first wait gives the answer time to begin, and after each read the wait drops to
        // quietMs. For example, Receive(300, 100) is empty if nothing comes within 300 ms, and
        // otherwise ends 100 ms after the last byte. A poll timeout or error, end of file or a
        // read error also ends it.
        int wait = firstMs;
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, wait) > 0) {
            std::uint8_t buf[512];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0)
                break;
            chunks.push_back({Bytes(buf, buf + n), Clock::now()});
            wait = quietMs;
        }
        return chunks;
    }
    // Everything that arrives until `count` bytes are in or `deadlineMs` pass: a loaded machine
    // may stall the simulator between bytes, so silence alone does not end an answer here.
    std::vector<Chunk> ReceiveCount(std::size_t count, int deadlineMs) const {
        std::vector<Chunk> chunks;
        std::size_t got = 0;
        // The deadline is absolute, so the remaining time is recomputed before every poll instead
        // of restarting with each read.
        const auto end = Clock::now() + std::chrono::milliseconds(deadlineMs);
        pollfd p{fd_, POLLIN, 0};
        while (got < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            // The remaining time is checked before polling because poll with a negative timeout
            // would block with no limit.
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                break;
            std::uint8_t buf[512];
            // Reads are capped at what is still missing, so bytes beyond the expected answer stay
            // on the line for the next receive. For example, with count 123 and 100 bytes in, at
            // most 23 are read.
            const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, count - got));
            if (n <= 0)
                break;
            chunks.push_back({Bytes(buf, buf + n), Clock::now()});
            got += static_cast<std::size_t>(n);
        }
        return chunks;
    }
    // Concatenates the chunks in arrival order and drops their timestamps.
    static Bytes Joined(const std::vector<Chunk>& chunks) {
        Bytes all;
        for (const auto& c : chunks)
            all.insert(all.end(), c.Data.begin(), c.Data.end());
        return all;
    }

private:
    int fd_ = -1;
};

class PtySim : public SimTest {
protected:
    // Make() fills device_, which is then moved into the simulator. OpenPty has to succeed before
    // Start. A failed ASSERT here returns only from Start, not from the test.
    void Start(const vkdsim::FaultSettings& faults) {
        Make();
        sim_ = std::make_unique<vkdsim::Simulator>(std::move(device_), faults);
        QString error;
        ASSERT_TRUE(sim_->OpenPty(&error)) << error.toStdString();
        ASSERT_TRUE(sim_->Start());
    }
    std::unique_ptr<vkdsim::Simulator> sim_;
};

TEST_F(PtySim, AnswersAPollAtTheLinesPaceAndSplitsOnRequest) {
    vkdsim::FaultSettings faults; // pacing on
    Start(faults);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("COM3"));
    QString error;
    // LinkAs makes a symlink named like a COM port that points at the slave side. The master below
    // opens the link, not the pty path.
    ASSERT_TRUE(sim_->LinkAs(link, &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), sim_->SlavePath());

    Port port(link);
    ASSERT_TRUE(port.Ok());
    const auto sent = Clock::now();
    port.Send(companel::BuildPoll(1, 59));
    // ReceiveCount is used here rather than Receive because pacing spreads the 123 bytes of the
    // poll answer over time.
    const auto chunks = port.ReceiveCount(123, 10000);
    const Bytes answer = Port::Joined(chunks);
    ASSERT_EQ(answer.size(), 123u);
    EXPECT_TRUE(companel::CheckPollAnswer(answer.data(), answer.size(), 1).Accepted());
    // 121 bytes at 9600 bit/s take at least 126 ms on the line.
    ASSERT_FALSE(chunks.empty());
    // Measured from just before the request was sent. The bound is 120 ms, a little under the 126
    // ms figure above.
    EXPECT_GE(chunks.back().At - sent, std::chrono::milliseconds(120));

    // The split is told by what the simulator wrote, burst by burst; when the halves reach the
    // master is up to the machine's load, except that the second cannot come before the gap.
    std::mutex logMutex;
    // The mutex guards written because the logger callback and the checks below may run on
    // different threads.
    QStringList written;
    sim_->SetLogger([&](const QString& line) {
        std::lock_guard<std::mutex> lock(logMutex);
        // Only lines starting with "-> " are kept, with the prefix cut off; each one is a burst
        // the simulator wrote.
        if (line.startsWith(QStringLiteral("-> ")))
            written << line.mid(3);
    });
    vkdsim::FaultSettings split = faults;
    split.Kind = vkdsim::FaultKind::Split;
    split.SplitGapMs = 250;
    // Pacing is off, so the split gap is the only deliberate delay and the 250 ms bound below
    // measures it.
    split.Pacing = false;
    sim_->SetFaults(split);
    const auto asked = Clock::now();
    port.Send(companel::BuildParameterUpload(1, tables_->Parameters));
    const auto parts = port.ReceiveCount(125, 10000);
    const Bytes both = Port::Joined(parts);
    ASSERT_EQ(both.size(), 125u);
    EXPECT_TRUE(companel::CheckCrc(both.data(), both.size(), 123));
    EXPECT_GE(parts.back().At - asked, std::chrono::milliseconds(split.SplitGapMs));
    {
        std::lock_guard<std::mutex> lock(logMutex);
        // Exactly two logged writes means the answer went out in two bursts. Joined with a space,
        // their hex must equal all 125 received bytes.
        ASSERT_EQ(written.size(), 2) << written.join('\n').toStdString();
        EXPECT_EQ(written[0] + ' ' + written[1], vkdsim::Hex(both.data(), both.size()));
        // Sixty-two hex tokens in the first burst put the cut after byte 62 of 125, leaving 63 for
        // the second.
        EXPECT_EQ(written[0].split(' ').size(), 62) << "cut in the middle";
    }
    // Cleared so later traffic no longer reaches the callback that captured logMutex and written
    // by reference.
    sim_->SetLogger(nullptr);

    // Garbage on the line is skipped; the request behind it is still answered.
    sim_->SetFaults(faults);
    const companel::Frame reset = companel::BuildOperation(1, companel::Operation::SignalReset);
    // Three stray bytes go ahead of the reset request. The expected answer is the reset frame
    // itself, byte for byte.
    Bytes noisy = {0x42, 0x10, 0x00};
    noisy.insert(noisy.end(), reset.data(), reset.data() + reset.size());
    port.SendBytes(noisy);
    EXPECT_EQ(Port::Joined(port.ReceiveCount(reset.size(), 10000)), ToBytes(reset));
    // and nothing follows it
    EXPECT_TRUE(port.Receive(300, 100).empty());

    sim_->Stop();
    // Stopping the simulator has to remove the COM3 link as well.
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "the link goes with the simulator";
    // The poll, the upload and the reset make at least three requests.
    EXPECT_GE(sim_->Requests(), 3u);
}

// Several relays on one line: each answers its own address only, from its own registers and
// with its own faults; when more than one answers (the search address) the line garbles it.
TEST_F(PtySim, SeveralRelaysShareALineAndCollideOnTheSearchAddress) {
    // The three devices share the same tables and options and differ only in Address; the whole
    // vector is then handed to one simulator.
    std::vector<std::unique_ptr<vkdsim::Device>> relays;
    for (const std::uint8_t a : {1, 2, 7}) {
        vkdsim::DeviceOptions o = Options();
        o.Address = a;
        relays.push_back(std::make_unique<vkdsim::Device>(*tables_, o, Moment()));
    }
    // The register is taken from relay 2, at index 1, before the vector is moved into the
    // simulator.
    const std::uint16_t reg = relays[1]->ParameterRegister(0);
    vkdsim::FaultSettings faults;
    faults.Pacing = false;
    vkdsim::Simulator sim(std::move(relays), faults);
    QString error;
    ASSERT_TRUE(sim.OpenPty(&error)) << error.toStdString();
    ASSERT_TRUE(sim.Start());
    EXPECT_EQ(sim.Addresses(), (std::vector<std::uint8_t>{1, 2, 7}));
    // WithRelay returns false for an address that has no relay, as the check for 3 on the next
    // line shows.
    ASSERT_TRUE(sim.WithRelay(2, [&](vkdsim::Device& d) { d.SetStoredRegister(reg, 1234); }));
    EXPECT_FALSE(sim.WithRelay(3, [](vkdsim::Device&) {}));

    Port port(sim.SlavePath());
    ASSERT_TRUE(port.Ok());
    auto poll = [&](std::uint8_t a) {
        port.Send(companel::BuildPoll(a, 59));
        return Port::Joined(port.ReceiveCount(123, 10000));
    };
    auto readReg = [&](std::uint8_t a) {
        // The request is built by hand: address, 3, the register's high then low byte, then 0, 1,
        // and Sealed finishes the frame. An answer that is not 7 bytes long gives -1, which can
        // never equal 1234.
        port.SendBytes(Sealed({a, 3, static_cast<std::uint8_t>(reg >> 8),
                               static_cast<std::uint8_t>(reg & 0xFF), 0, 1}));
        const Bytes answer = Port::Joined(port.ReceiveCount(7, 10000));
        return answer.size() == 7 ? RegisterOf(answer, 0) : -1;
    };
    for (const std::uint8_t a : {1, 2, 7}) {
        const Bytes answer = poll(a);
        EXPECT_TRUE(companel::CheckPollAnswer(answer.data(), answer.size(), a).Accepted())
            << int(a);
    }
    EXPECT_EQ(readReg(2), 1234);
    // Each relay keeps its own stored registers, so the value set on relay 2 must not show up on
    // relay 1.
    EXPECT_NE(readReg(1), 1234) << "a value set on relay 2 reached relay 1";

    // Nobody at 3; relay 7 falls silent and the others do not.
    port.Send(companel::BuildPoll(3, 59));
    // No relay has address 3, so the line stays silent.
    EXPECT_TRUE(port.Receive(300, 100).empty());
    vkdsim::FaultSettings silent = faults;
    silent.Kind = vkdsim::FaultKind::Silent;
    ASSERT_TRUE(sim.SetFaults(7, silent));
    // Faults are kept per relay: making 7 silent leaves relay 1 at None.
    EXPECT_EQ(sim.Faults(1)->Kind, vkdsim::FaultKind::None);
    port.Send(companel::BuildPoll(7, 59));
    EXPECT_TRUE(port.Receive(300, 100).empty());
    const Bytes one = poll(1);
    EXPECT_TRUE(companel::CheckPollAnswer(one.data(), one.size(), 1).Accepted());

    // Relays 1 and 2 both answer the search: one frame arrives, but not a valid one.
    port.Send(companel::BuildAddressSearch());
    // Both 7-byte answers overlap on the line and arrive as one 7-byte frame that
    // SearchAnswerAddress rejects. The simulator counts this as one collision.
    const Bytes garbled = Port::Joined(port.ReceiveCount(7, 10000));
    EXPECT_EQ(garbled.size(), 7u);
    EXPECT_FALSE(companel::SearchAnswerAddress(garbled.data(), garbled.size()).has_value());
    EXPECT_EQ(sim.Collisions(), 1u);
    // With relay 2 silent as well, relay 1 alone answers the search cleanly.
    ASSERT_TRUE(sim.SetFaults(2, silent));
    port.Send(companel::BuildAddressSearch());
    const Bytes clean = Port::Joined(port.ReceiveCount(7, 10000));
    EXPECT_EQ(companel::SearchAnswerAddress(clean.data(), clean.size()), std::uint8_t{1});
    // A single answering relay is no collision, so the count stays at one.
    EXPECT_EQ(sim.Collisions(), 1u);
}

// A serial device the simulator opens through the serial-port layer: here the slave side of a
// pseudo-terminal whose master plays the companel end.
TEST_F(PtySim, AnswersOnASerialDevice) {
    // The test opens its own pseudo-terminal pair. The master stays here, and the slave path goes
    // to OpenDevice the way a real serial device path would.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const QString slave = QString::fromLocal8Bit(ptsname(master));
    termios t{};
    tcgetattr(master, &t);
    // Raw mode on the master so the request and answer bytes pass unchanged.
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);

    Make();
    vkdsim::FaultSettings faults;
    faults.Pacing = false;
    {
        // The simulator is scoped so it is destroyed, and lets go of the slave, before the master
        // is closed.
        vkdsim::Simulator sim(std::move(device_), faults);
        QString error;
        ASSERT_TRUE(sim.OpenDevice(slave, &error)) << error.toStdString();
        ASSERT_TRUE(sim.Start());
        const Bytes search = ToBytes(companel::BuildAddressSearch());
        // The address-search request is 8 bytes long.
        ASSERT_EQ(::write(master, search.data(), search.size()), 8);
        Bytes answer;
        pollfd p{master, POLLIN, 0};
        // Reads until 7 bytes are in, or until no byte comes for 2 s on a single poll.
        while (answer.size() < 7 && ::poll(&p, 1, 2000) > 0) {
            std::uint8_t buf[64];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            answer.insert(answer.end(), buf, buf + n);
        }
        EXPECT_EQ(answer, Sealed({0xFE, 3, 2, 0, 1}));
    }
    QString error;
    // A simulator with no device must still reject a missing path and fill in the error text.
    vkdsim::Simulator none(nullptr, faults);
    EXPECT_FALSE(none.OpenDevice(QStringLiteral("/dev/nonexistent-tty"), &error));
    EXPECT_FALSE(error.isEmpty());
    ::close(master);
}

// The program as a user runs it: the line's path first, a link that lives as long as the
// program, console commands, and a clean end on "quit" or SIGTERM.
TEST(Vkd2950SimProgram, RunsOnALinkUntilToldToStop) {
    // RELAY_BINARY_DIR is a compile-time string joined to the literal by the preprocessor.
    const QString program = QStringLiteral(RELAY_BINARY_DIR "/bin/vkd2950-sim");
    ASSERT_TRUE(QFileInfo::exists(program));
    QTemporaryDir dir;
    // QTemporaryDir creates only the top directory, so the "ports" subdirectory has to be made by
    // the program for the link to exist.
    const QString link = dir.filePath(QStringLiteral("ports/COM2"));
    // The same run happens twice, ended first by "quit" and then by SIGTERM. Each run must exit 0
    // and remove its link.
    for (const bool viaSignal : {false, true}) {
        SCOPED_TRACE(viaSignal ? "SIGTERM" : "quit");
        QProcess sim;
        sim.start(program, {QStringLiteral("--link"), link, QStringLiteral("--pacing"),
                            QStringLiteral("off"), QStringLiteral("--address"), QStringLiteral("7"),
                            QStringLiteral("--ini"), SampleIni()});
        ASSERT_TRUE(sim.waitForStarted(5000));
        // Waits for the first whole line on standard output, which the program prints as the slave
        // path.
        while (!sim.canReadLine() && sim.waitForReadyRead(10000)) {
        }
        const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
        EXPECT_TRUE(path.startsWith(QStringLiteral("/dev/")));
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), path);
        {
            Port port(link);
            ASSERT_TRUE(port.Ok());
            sim.write("fault crc x1\n");
            // The console confirms a command on standard error once it is in force.
            QByteArray said;
            QElapsedTimer waited;
            waited.start();
            // Standard error is read in 50 ms steps for up to 10 s and collected, since the
            // confirmation may come in pieces.
            while (!said.contains("fault crc") && waited.elapsed() < 10000) {
                sim.waitForReadyRead(50);
                said += sim.readAllStandardError();
            }
            ASSERT_TRUE(said.contains("fault crc")) << said.constData();
            port.Send(companel::BuildPoll(7, 59));
            const Bytes spoiled = Port::Joined(port.ReceiveCount(123, 10000));
            // Rule 3 failing on the first answer and the second being accepted show that "x1"
            // spoils exactly one answer.
            EXPECT_EQ(companel::CheckPollAnswer(spoiled.data(), spoiled.size(), 7).FailedRule, 3);
            port.Send(companel::BuildPoll(7, 59));
            const Bytes good = Port::Joined(port.ReceiveCount(123, 10000));
            EXPECT_TRUE(companel::CheckPollAnswer(good.data(), good.size(), 7).Accepted());
        }
        if (viaSignal) {
            // On Unix QProcess::terminate sends SIGTERM, which takes the signal path.
            sim.terminate();
        } else {
            sim.write("quit\n");
            // The command is flushed to the program's input before the wait for it to finish.
            sim.waitForBytesWritten(1000);
        }
        ASSERT_TRUE(sim.waitForFinished(10000));
        EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sim.exitCode(), 0);
        EXPECT_FALSE(QFileInfo(link).isSymLink());
    }

    QProcess bad;
    // Address 300 must be refused with exit code 2 and an error that names the option.
    bad.start(program, {QStringLiteral("--address"), QStringLiteral("300")});
    ASSERT_TRUE(bad.waitForFinished(10000));
    EXPECT_EQ(bad.exitCode(), 2);
    EXPECT_TRUE(bad.readAllStandardError().contains("--address"));
}

// --addresses: several relays from the command line, and console commands for one of them.
TEST(Vkd2950SimProgram, AnswersAsSeveralRelaysAndTakesCommandsForOne) {
    const QString program = QStringLiteral(RELAY_BINARY_DIR "/bin/vkd2950-sim");
    QProcess sim;
    sim.start(program,
              {QStringLiteral("--addresses"), QStringLiteral("1,2,7"), QStringLiteral("--pacing"),
               QStringLiteral("off"), QStringLiteral("--ini"), SampleIni()});
    ASSERT_TRUE(sim.waitForStarted(5000));
    while (!sim.canReadLine() && sim.waitForReadyRead(10000)) {
    }
    const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
    {
        Port port(path);
        ASSERT_TRUE(port.Ok());
        sim.write("@2 fault crc x1\n");
        QByteArray said;
        QElapsedTimer waited;
        waited.start();
        while (!said.contains("relay 2: fault crc") && waited.elapsed() < 10000) {
            sim.waitForReadyRead(50);
            said += sim.readAllStandardError();
        }
        ASSERT_TRUE(said.contains("relay 2: fault crc")) << said.constData();
        // The fault is relay 2's: relay 7 answers cleanly in between.
        for (const auto& [address, rule] : {std::pair<int, int>{7, 0}, {2, 3}, {2, 0}}) {
            const auto a = static_cast<std::uint8_t>(address);
            port.Send(companel::BuildPoll(a, 59));
            const Bytes answer = Port::Joined(port.ReceiveCount(123, 10000));
            EXPECT_EQ(companel::CheckPollAnswer(answer.data(), answer.size(), a).FailedRule, rule)
                << address;
        }
    }
    sim.write("quit\n");
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitCode(), 0);

    // A duplicate address, 248, and --addresses mixed with --address must each be refused with
    // exit code 2 and an error naming --address.
    for (const QStringList& args :
         {QStringList{QStringLiteral("--addresses"), QStringLiteral("1,1")},
          QStringList{QStringLiteral("--addresses"), QStringLiteral("1,248")},
          QStringList{QStringLiteral("--addresses"), QStringLiteral("1,2"),
                      QStringLiteral("--address"), QStringLiteral("3")}}) {
        QProcess bad;
        bad.start(program, args);
        ASSERT_TRUE(bad.waitForFinished(10000));
        EXPECT_EQ(bad.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_TRUE(bad.readAllStandardError().contains("--address"));
    }
}

} // namespace
