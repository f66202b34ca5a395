// Cutting the relay's stream into frames: reads cut anywhere, several frames in one read, frames
// over several reads, bytes that belong to no frame.

#include "lanpanel/engine/frame_reader.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace lanpanel;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint8_t kAddress = 1;

Bytes Header(std::uint8_t type, std::uint8_t cot, int count) {
    return {type, 0x81, cot, kAddress, 0xFE, 0xF1, 0x00, static_cast<std::uint8_t>(count)};
}

Bytes Identification() {
    Bytes f{0x05, 0x81, 0x08, kAddress, 0xFE, 0x00, 0x00};
    for (char c : std::string("48-21V2.10"))
        f.push_back(static_cast<std::uint8_t>(c));
    f.insert(f.end(), {0x2A, 0x5C, 0x00});
    return f;
}

// Interrogation or spontaneous data: analogue and signal records, counted in byte 7.
Bytes Records(std::uint8_t cot, int analogues, int inputs, std::uint8_t salt) {
    Bytes f = Header(0x0A, cot, analogues + inputs);
    for (int p = 1; p <= analogues; ++p)
        f.insert(f.end(), {0x07, static_cast<std::uint8_t>(p), 0, 0, 0, 0, salt, 0, 0x20, 0x41});
    for (int p = 1; p <= inputs; ++p)
        f.insert(f.end(), {0x08, static_cast<std::uint8_t>(p), 0, 0, 0, 0,
                           static_cast<std::uint8_t>(1 + (p + salt) % 2)});
    return f;
}

// 255 names of 20 bytes: the 6 638-byte description answer of a relay with 255 settings.
Bytes Names() {
    Bytes f = Header(0x0A, 42, 255);
    for (int e = 1; e <= 255; ++e) {
        f.insert(f.end(), {0x03, static_cast<std::uint8_t>(e), 0x0A, 0x01, 20, 0x01});
        for (int i = 0; i < 20; ++i)
            f.push_back(static_cast<std::uint8_t>('A' + (e + i) % 26));
    }
    return f;
}

// Ten-byte precision sets: two elements of two bytes each.
Bytes Precision() {
    Bytes f = Header(0x0A, 42, 3);
    for (int e = 1; e <= 3; ++e)
        f.insert(f.end(), {0x03, static_cast<std::uint8_t>(e), 0x05, 0x03, 0x02, 0x02, 0, 0,
                           static_cast<std::uint8_t>(e), 0});
    return f;
}

Bytes Confirmation() {
    return Header(0x0A, 40, 0);
}

struct Result {
    std::vector<Bytes> frames;
    std::vector<QString> notes;
};

struct Read {
    Bytes bytes;
    bool moreWaiting = false;
};

Result Feed(FrameReader& reader, const std::vector<Read>& reads) {
    Result r;
    for (const Read& read : reads)
        reader.Take(
            read.bytes.data(), static_cast<int>(read.bytes.size()), kAddress, read.moreWaiting,
            [&](const std::uint8_t* f, int n) { r.frames.emplace_back(f, f + n); },
            [&](const QString& line) { r.notes.push_back(line); });
    return r;
}

Result Feed(const std::vector<Read>& reads) {
    FrameReader reader;
    Result r = Feed(reader, reads);
    EXPECT_EQ(reader.HeldLength(), 0);
    return r;
}

Bytes Join(const std::vector<Bytes>& frames) {
    Bytes out;
    for (const Bytes& f : frames)
        out.insert(out.end(), f.begin(), f.end());
    return out;
}

// The stream cut at the given offsets; every read but the last says more is waiting when
// `waiting` is set.
std::vector<Read> Cut(const Bytes& stream, std::vector<std::size_t> cuts, bool waiting) {
    std::vector<Read> reads;
    std::size_t from = 0;
    cuts.push_back(stream.size());
    for (std::size_t c : cuts) {
        reads.push_back({Bytes(stream.begin() + static_cast<std::ptrdiff_t>(from),
                               stream.begin() + static_cast<std::ptrdiff_t>(c)),
                         waiting && c < stream.size()});
        from = c;
    }
    return reads;
}

std::vector<Bytes> Stream() {
    return {Identification(),     Records(9, 12, 10, 1), Records(1, 1, 1, 2),
            Confirmation(),       Precision(),           Names(),
            Records(9, 12, 10, 3)};
}

} // namespace

TEST(DelimitFrame, EndsFromTypeAndCounts) {
    struct Case {
        const char* what;
        Bytes frame;
        FrameEnd end;
        int length;
    };
    Bytes names = Names();
    ASSERT_EQ(names.size(), 6638u);
    Bytes bigInterrogation = Records(9, 255, 255, 0); // 510 records: more than byte 7 counts
    bigInterrogation[7] = 0xFF;
    Bytes cutRecord = Records(9, 2, 0, 0);
    cutRecord.pop_back();
    Bytes nested = Records(1, 1, 0, 0);
    nested[7] = 2; // the second record is a frame of its own
    const Bytes confirmation = Confirmation();
    nested.insert(nested.end(), confirmation.begin(), confirmation.end());
    const std::vector<Case> cases = {
        {"identification", Identification(), FrameEnd::Whole, 20},
        {"names", names, FrameEnd::Whole, 6638},
        {"names cut", Bytes(names.begin(), names.begin() + 1460), FrameEnd::Short, 0},
        {"precision sets of two elements", Precision(), FrameEnd::Whole, 38},
        {"confirmation", Confirmation(), FrameEnd::Whole, 8},
        {"510 records", bigInterrogation, FrameEnd::Whole, 4343},
        {"record cut", cutRecord, FrameEnd::Short, 0},
        {"nested frame", nested, FrameEnd::Whole, 18},
        {"header cut", Bytes{0x0A, 0x81, 0x09}, FrameEnd::Short, 0},
        {"other type", Bytes{0x07, 0x81, 0x09, 0x01, 0, 0, 0, 0}, FrameEnd::Unknown, 0},
        {"unknown record kind", Bytes{0x0A, 0x81, 0x09, 1, 0, 0, 0, 2, 0x63, 0, 0, 0, 0, 0, 0},
         FrameEnd::Unknown, 0},
    };
    for (const Case& c : cases) {
        const Delimited d = DelimitFrame(c.frame.data(), static_cast<int>(c.frame.size()));
        EXPECT_EQ(d.end, c.end) << c.what;
        if (c.end == FrameEnd::Whole) {
            EXPECT_EQ(d.length, c.length) << c.what;
        }
    }
}

TEST(FrameReader, EveryFrameWholeHoweverTheReadsFall) {
    const std::vector<Bytes> frames = Stream();
    const Bytes stream = Join(frames);
    const std::size_t first = frames[0].size();

    // one read per frame, all in one read, 1 460-byte segments
    std::vector<Read> each;
    for (const Bytes& f : frames)
        each.push_back({f});
    EXPECT_EQ(Feed(each).frames, frames);
    EXPECT_EQ(Feed({{stream}}).frames, frames);
    std::vector<std::size_t> segments;
    for (std::size_t c = kSegment; c < stream.size(); c += kSegment)
        segments.push_back(c);
    const Result seg = Feed(Cut(stream, segments, false));
    EXPECT_EQ(seg.frames, frames);
    EXPECT_TRUE(seg.notes.empty());

    // two reads cut at every byte: after the first frame the cut is seen by what precedes it;
    // inside the first, by the bytes already waiting
    for (std::size_t k = 1; k < stream.size(); ++k) {
        const Result r = Feed(Cut(stream, {k}, true));
        ASSERT_EQ(r.frames, frames) << "cut at " << k;
        ASSERT_TRUE(r.notes.empty()) << "cut at " << k;
        if (k > first) {
            ASSERT_EQ(Feed(Cut(stream, {k}, false)).frames, frames) << "cut at " << k;
        }
    }
}

TEST(FrameReader, FrameOverThreeReadsAndRunsOfSegments) {
    const Bytes names = Names();
    const Bytes tail = Records(1, 1, 1, 0);
    // 1 460 + 1 460 + the rest, then a frame of its own
    EXPECT_EQ(Feed(Cut(names, {1460, 2920}, false)).frames, std::vector<Bytes>{names});
    // three arbitrary pieces while the relay runs ahead of the reader
    Bytes both = names;
    both.insert(both.end(), tail.begin(), tail.end());
    EXPECT_EQ(Feed(Cut(both, {700, 5000}, true)).frames, (std::vector<Bytes>{names, tail}));
    // a read of two whole segments is a run too
    EXPECT_EQ(Feed(Cut(names, {2920}, false)).frames, std::vector<Bytes>{names});

    // a lone short read that is not continued is the frame the relay sent: decoded as far as
    // it goes, as a cut frame always was
    const Bytes cut(names.begin(), names.begin() + 1000);
    EXPECT_EQ(Feed({{cut}}).frames, std::vector<Bytes>{cut});

    // segments running past the largest frame cannot be one: dropped with a line
    FrameReader reader;
    std::vector<Read> run(17, Read{Bytes(kSegment, 0x41)});
    run.front().bytes = Bytes(names.begin(), names.begin() + kSegment);
    const Result over = Feed(reader, run);
    EXPECT_TRUE(over.frames.empty());
    ASSERT_EQ(over.notes.size(), 1u);
    EXPECT_TRUE(over.notes[0].contains(QStringLiteral("超过 24576 字节")))
        << over.notes[0].toStdString();
}

TEST(FrameReader, BytesOfNoFrameAreReportedNeverSilentlyLost) {
    const Bytes a = Records(9, 12, 10, 1), b = Names(), c = Confirmation();
    std::mt19937 rng(1048);
    Bytes junk(37);
    for (auto& x : junk)
        x = static_cast<std::uint8_t>(0x20 + rng() % 0x40); // no frame type among them
    struct Case {
        const char* what;
        std::vector<Bytes> parts; // joined into one read
        std::vector<Bytes> frames;
        std::size_t dropped;
    };
    const std::vector<Case> cases = {
        {"between frames", {a, junk, b, c}, {a, b, c}, junk.size()},
        {"before the first", {junk, a}, {a}, junk.size()},
        {"after the last", {a, c, junk}, {a, c}, junk.size()},
        {"alone", {junk}, {}, junk.size()},
    };
    for (const Case& cs : cases) {
        const Result r = Feed({{Join(cs.parts)}});
        EXPECT_EQ(r.frames, cs.frames) << cs.what;
        ASSERT_EQ(r.notes.size(), 1u) << cs.what;
        EXPECT_TRUE(r.notes[0].contains(QString::number(cs.dropped))) << cs.what;
    }

    // a frame cut off at the end of a read whose connection then ends: its bytes are reported
    FrameReader reader;
    Bytes run = a;
    run.insert(run.end(), b.begin(), b.begin() + 100);
    EXPECT_EQ(Feed(reader, {{run}}).frames, std::vector<Bytes>{a});
    EXPECT_EQ(reader.HeldLength(), 100);
    std::vector<QString> notes;
    reader.DropHeld([&](const QString& line) { notes.push_back(line); });
    EXPECT_EQ(reader.HeldLength(), 0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].contains(QStringLiteral("100"))) << notes[0].toStdString();
}
