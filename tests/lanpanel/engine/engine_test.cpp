/*
 * Drives ProtocolEngine through the EngineTest fixture. Feed hands it raw bytes as if they were
 * read from the relay link. Each case then checks the identified model, the DeviceTemplate fields
 * that answers fill in, the page events gathered in events, and the frames the engine writes to
 * link.sent. Most cases call Identify first, because answers that arrive before a template is
 * chosen are dropped. Polling is checked tick by tick against shared.CurrentPage. The last case
 * feeds thousands of random or mutated frames, then shows that decoding still works.
 */
#include "engine_fixture.h"

#include <random>

using namespace lanpanel;
using namespace lanpanel::testing;

namespace {
// Page values as plain ints, so Ev can build the same "kind:page" strings the fixture records in
// events.
constexpr int kMeasurement = static_cast<int>(Page::Measurement);
constexpr int kSignals = static_cast<int>(Page::Signals);
constexpr int kSettings = static_cast<int>(Page::Settings);
constexpr int kPlates = static_cast<int>(Page::Plates);
constexpr int kProtection = static_cast<int>(Page::Protection);

// For example, Ev("reload", kSettings) yields "reload:" followed by the Settings page number.
QString Ev(const char* kind, int page) {
    return QStringLiteral("%1:%2").arg(QLatin1String(kind)).arg(page);
}

// Builds an 8-byte header with cot in byte 2 and station 05 in byte 3, then appends the body. Byte
// 7 gets the body length cut to 8 bits. For the short bodies used here, that length is never
// smaller than the number of sets or records in the body.
std::vector<std::uint8_t> Frame10(std::uint8_t cot, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> f{0x0A, 0x81, cot,  0x05,
                                0xFE, 0xF1, 0x00, static_cast<std::uint8_t>(body.size())};
    f.insert(f.end(), body.begin(), body.end());
    return f;
}
} // namespace

// After the 7-byte header come five model bytes, the version text and then 12 34, which is read as
// 0x1234 with the high byte first. Choosing template index 1 raises a single "selected" event.
TEST_F(EngineTest, IdentificationFrame) {
    Feed("05 81 08 05 FE 00 00 41 42 43 44 45 31 2E 30 30 30 12 34 00");
    EXPECT_EQ(engine->ModelText(), "ABCDE");
    EXPECT_EQ(engine->VersionText(), "1.000");
    EXPECT_EQ(engine->SeriesNumber(), 0x1234);
    EXPECT_EQ(engine->CurrentTemplate(), shared.Templates[1].get());
    EXPECT_EQ(shared.SelectedTemplateIndex, 1);
    EXPECT_EQ(events, QStringList{"selected"});
}

TEST_F(EngineTest, IdentificationTexts) {
    struct Case {
        const char* hex; // from offset 7
        const char* model;
        const char* version;
        std::uint16_t series;
    } cases[] = {
        {"41 42 43 44 45 31 2E 30 00", "ABCDE", "1.000", 0},
        {"41 42 43 44 45 31 2E 30 30 00", "ABCDE", "1.000", 0},
        {"41 42 43 44 45 31 2E 30 30 30 12 34", "ABCDE", "1.000", 0x1234},
        {"41 42 43 44 45 56 31 2E 32 33 00 07", "ABCDE", "V1.23", 0x0007},
        {"41 42 00", "AB", "", 0},
        {"", "", "", 0},
    };
    // Each case's text is appended to a 7-byte header. Only the empty case leaves the frame under
    // 8 bytes, and that case must give no value.
    for (const auto& c : cases) {
        std::vector<std::uint8_t> f = Hex("05 81 08 05 FE 00 00");
        const auto text = Hex(c.hex);
        f.insert(f.end(), text.begin(), text.end());
        const auto id = ParseIdentification(f.data(), static_cast<int>(f.size()));
        if (f.size() < 8) {
            EXPECT_FALSE(id.has_value());
            continue;
        }
        ASSERT_TRUE(id.has_value()) << c.hex;
        // In the cases shown, the series sits in the two bytes after ten text bytes (12 34 gives
        // 0x1234, 00 07 gives 7), and shorter texts give 0. Versions "1.0" and "1.00" both come
        // out as "1.000", while "V1.23" is kept as is.
        EXPECT_EQ(id->model, c.model) << c.hex;
        EXPECT_EQ(id->version, c.version) << c.hex;
        EXPECT_EQ(id->series, c.series) << c.hex;
    }
    // 300 text bytes: only the 255 the text buffer holds are looked at, none beyond the frame
    std::vector<std::uint8_t> longText(7 + 300, 'Q');
    // The header bytes here are 'Q' as well, and a value is still returned.
    EXPECT_EQ(ParseIdentification(longText.data(), 307)->model, "QQQQQ");
}

TEST_F(EngineTest, IdentificationFailuresReportAndAskNoMore) {
    shared.Templates.erase(shared.Templates.begin()); // no default any more
    Feed("05 81 08 05 FE 00 00 58 59 5A 00");
    EXPECT_EQ(engine->CurrentTemplate(), nullptr);
    // No template matches model "XYZ" and none is left to fall back on, so the template stays null
    // and the message is the only event.
    EXPECT_EQ(events, QStringList{"message:未找到型号为：XYZ 的设备模板，设备型号识别失败！"});
    engine->PollTick(); // ModelText is set: no new identification request
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(EngineTest, GatesBeforeIdentification) {
    Feed("0A 81 2A 05 FE F1 00 01 00 03 01 03 01 01 09"); // zone answer, no template yet
    Feed("05 81 08 06 FE 00 00 41 42 43 44 45 00");       // wrong station address
    EXPECT_EQ(engine->CurrentTemplate(), nullptr);
    EXPECT_TRUE(events.isEmpty());
    // Only once a template is chosen is the zone set (group 00, entry 03) applied; its single data
    // byte 09 becomes RunningZone.
    Identify();
    Feed("0A 81 2A 05 FE F1 00 01 00 03 01 03 01 01 09");
    EXPECT_EQ(Tpl().RunningZone, 9);
    // Byte 3 must be the station's 05; a frame with 07 changes nothing.
    Feed("0A 81 2A 07 FE F1 00 01 00 03 01 03 01 01 04"); // other station: dropped
    EXPECT_EQ(Tpl().RunningZone, 9);
}

// Each set is group, entry, kind, data type, size, count, then data. 03 01 01 03 02 01 0C 00
// stores type 3 and the value 12 (0C 00, low byte first) in Setting[0]. The second set stores type
// 7 and the float 0.5 (bytes 00 00 00 3F).
TEST_F(EngineTest, SettingsValueAnswer) {
    Identify();
    const char* answer =
        "0A 81 2A 05 FE F1 00 02 03 01 01 03 02 01 0C 00 03 02 01 07 04 01 00 00 00 3F";
    Feed(answer);
    EXPECT_EQ(Tpl().Setting[0].DataType, 3);
    EXPECT_FLOAT_EQ(Tpl().Setting[0].Value, 12.0f);
    EXPECT_EQ(Tpl().Setting[1].DataType, 7);
    EXPECT_FLOAT_EQ(Tpl().Setting[1].Value, 0.5f);
    // The first answer reloads the Settings page and a repeat only updates it. After
    // SetSettingsListed(false), the next answer reloads the page again.
    Feed(answer);
    engine->SetSettingsListed(false); // 上装定值
    Feed(answer);
    EXPECT_EQ(events, (QStringList{Ev("reload", kSettings), Ev("update", kSettings),
                                   Ev("reload", kSettings)}));

    // sizes in either order; a set that does not fit ends the walk, a group 4 set too
    Feed("0A 81 2A 05 FE F1 00 04 03 03 01 07 04 01 00 00 80 3F 03 04 01 03 02 01 05 00"
         " 04 05 01 03 02 01 09 00 03 06 01 03 02 01");
    // Group 3 entries 3 and 4 are stored as 1.0 and 5.0. The group 4 set ends the walk, so
    // Setting[4] stays 0 and the cut-off entry 6 set is never reached.
    EXPECT_FLOAT_EQ(Tpl().Setting[2].Value, 1.0f);
    EXPECT_FLOAT_EQ(Tpl().Setting[3].Value, 5.0f);
    EXPECT_FLOAT_EQ(Tpl().Setting[4].Value, 0.0f);
}

TEST_F(EngineTest, AnswerWithIncompleteFirstSetChangesNothing) {
    Identify();
    // RunningZone is preset so that any stray write to it would show.
    Tpl().RunningZone = 3;
    // the set claims 2 data bytes, only 1 arrived
    Feed("0A 81 2A 05 FE F1 00 01 00 03 01 03 02 01 07");
    // This frame holds only the group and entry bytes of its set. The next frame's set claims 4
    // data bytes and only 2 follow.
    Feed("0A 81 2A 05 FE F1 00 01 00 03");
    Feed("0A 81 2A 05 FE F1 00 01 03 01 01 03 04 01 00 00");
    EXPECT_EQ(Tpl().RunningZone, 3);
    EXPECT_FLOAT_EQ(Tpl().Setting[0].Value, 0.0f);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(EngineTest, SettingDescriptions) {
    Identify();
    // precision: 10-byte sets, decimals in set byte 8
    Feed("0A 81 2A 05 FE F1 00 03 03 01 05 03 02 02 00 00 02 00"
         " 03 02 05 03 02 02 00 00 00 00 03 03 05 03 02 02 00 00 03 00 FF");
    // The decimals byte gives Factor = 10^-decimals: 02 gives 0.01, 00 gives 1 and 03 gives 0.001.
    // The lone FF after the three sets adds no fourth entry.
    EXPECT_EQ(Tpl().SettingCount, 3);
    EXPECT_FLOAT_EQ(Tpl().Setting[0].Factor, 0.01f);
    EXPECT_FLOAT_EQ(Tpl().Setting[1].Factor, 1.0f);
    EXPECT_FLOAT_EQ(Tpl().Setting[2].Factor, 0.001f);
    // names cleared before the new text, units too; over-long text cut to its field
    std::vector<std::uint8_t> body = Hex("03 01 0A 01 06 01 4C 6F 6E 67 65 72");
    std::vector<std::uint8_t> tail = Hex("03 02 0A 01 FA 01");
    tail.resize(tail.size() + 250, 'x');
    body.insert(body.end(), tail.begin(), tail.end());
    Feed(Frame10(42, body));
    Feed(Frame10(42, Hex("03 01 0A 01 02 01 41 42")));
    Feed(Frame10(42, Hex("03 01 09 01 01 01 56")));
    EXPECT_EQ(Text(Tpl().Setting[0].Name), "AB");
    EXPECT_EQ(Text(Tpl().Setting[1].Name), QByteArray(199, 'x'));
    EXPECT_EQ(Text(Tpl().Setting[0].Unit), "V");
    // Compared exactly, because writing the name must leave Factor's stored bits untouched.
    EXPECT_EQ(Tpl().Setting[0].Factor, 0.01f); // the neighbouring fields are intact
}

TEST_F(EngineTest, ProtectionAnswers) {
    Identify();
    // Sending the same two names twice leaves ProtectionCount at 2, so repeats add no entries.
    const auto names = Frame10(42, Hex("06 01 0A 01 02 01 49 31 06 02 0A 01 02 01 49 32"));
    Feed(names);
    Feed(names); // descriptions again after a reconnect
    EXPECT_EQ(Tpl().ProtectionCount, 2);
    // Kind 06 sets Factor, here to the float 10.0.
    Feed(Frame10(42, Hex("06 02 06 07 04 01 00 00 20 41")));
    Feed(Frame10(42, Hex("06 02 09 01 01 01 41")));
    Feed(Frame10(42, Hex("06 01 0A 01 01 01 58"))); // a shorter name leaves no tail behind
    // The values answer gives entry 1 the value 1.5 and entry 2 the value 100 (64 00). The group 3
    // set then ends the walk; the next answer overwrites entry 1 with 2.0.
    Feed(Frame10(
        42, Hex("06 01 01 07 04 01 00 00 C0 3F 06 02 01 03 02 01 64 00 03 03 01 03 02 01 01 00")));
    Feed(Frame10(42, Hex("06 01 01 07 04 01 00 00 00 40")));
    EXPECT_EQ(Text(Tpl().Protection[0].Name), "X");
    EXPECT_EQ(Text(Tpl().Protection[1].Unit), "A");
    EXPECT_FLOAT_EQ(Tpl().Protection[1].Factor, 10.0f);
    EXPECT_FLOAT_EQ(Tpl().Protection[0].Value, 2.0f);
    EXPECT_FLOAT_EQ(Tpl().Protection[1].Value, 100.0f);
    EXPECT_FLOAT_EQ(Tpl().Protection[2].Value, 0.0f); // walk stopped at the group 3 set
    // Only the two value answers raise events; the name, unit and factor frames raise none.
    EXPECT_EQ(events, (QStringList{Ev("reload", kProtection), Ev("update", kProtection)}));
}

TEST_F(EngineTest, PlateAnswers) {
    Identify();
    Feed(Frame10(42, Hex("0E 01 0A 01 04 01 50 31 50 32")));
    // A plate's data type 09 byte maps 02 to State 1 and 01 to State 0. Three plate sets give
    // PlateCount 3, and the group 06 set ends the walk, so Plate[3] is untouched.
    Feed(Frame10(42, Hex("0E 01 01 09 01 01 02 0E 02 01 09 01 01 01 0E 03 01 09 01 01 02"
                         " 06 04 01 09 01 01 02")));
    EXPECT_EQ(Tpl().PlateCount, 3);
    EXPECT_EQ(Tpl().Plate[0].State, 1);
    EXPECT_EQ(Tpl().Plate[1].State, 0);
    EXPECT_EQ(Tpl().Plate[2].State, 1);
    EXPECT_EQ(Tpl().Plate[3].State, 0);
    EXPECT_EQ(Text(Tpl().Plate[0].Name), "P1P2");
    // An answer with a single plate set brings PlateCount down to 1.
    Feed(Frame10(42, Hex("0E 01 01 09 01 01 01")));
    EXPECT_EQ(Tpl().PlateCount, 1);
    EXPECT_EQ(events, (QStringList{Ev("reload", kPlates), Ev("update", kPlates)}));
}

TEST_F(EngineTest, EntryZeroAndOutOfRangeNumbersStoreNothing) {
    Identify();
    auto before = DeviceTemplate::Create();
    // The whole template is copied byte for byte, so the memcmp below catches a write anywhere in
    // it.
    std::memcpy(static_cast<void*>(before.get()), &Tpl(), sizeof(DeviceTemplate));
    Feed(Frame10(42, Hex("03 00 01 03 02 01 05 00")));                   // setting entry 0
    Feed(Frame10(42, Hex("06 00 0A 01 01 01 41 06 00 09 01 01 01 41"))); // protection entry 0
    Feed(Frame10(42, Hex("03 00 05 03 02 02 00 00 03 00")));             // precision entry 0
    // Cause 9 records for analogue point 0 and digital point 0.
    Feed(Frame10(9, Hex("07 00 00 00 00 00 00 00 80 3F 08 00 00 00 00 00 02")));
    EXPECT_EQ(std::memcmp(before.get(), &Tpl(), sizeof(DeviceTemplate)), 0);
    // entry 255 is the last record of the list, and nothing beyond it changes
    Feed(Frame10(42, Hex("03 FF 0A 01 01 01 5A")));
    EXPECT_EQ(Text(Tpl().Setting[254].Name), "Z");
    // RunningZone keeps the 32 it already held.
    EXPECT_EQ(Tpl().RunningZone, 32);
}

TEST_F(EngineTest, DeviceRecords) {
    Identify();
    // Value is raw times Scale, so a raw 2.0 gives 1.0. Kind 7 records are 10 bytes (kind, point,
    // four bytes, float) and kind 8 records are 7 bytes (kind, point, four bytes, state). Point
    // numbers start at 1, so point 3 lands in Digital[2].
    Tpl().Analogue[0].Scale = 0.5f;
    // kind 7 point 1 raw 2.0, kind 4 skipped, kind 8 point 3 value 2
    Feed(Frame10(1, Hex("07 01 00 00 00 00 00 00 00 40  04 09 00 00 00 00 00 00 00 00 00 00"
                        "  08 03 00 00 00 00 02")));
    EXPECT_FLOAT_EQ(Tpl().Analogue[0].Value, 1.0f);
    EXPECT_EQ(Tpl().Digital[2].State, 1);
    EXPECT_EQ(events, (QStringList{Ev("update", kMeasurement), Ev("update", kSignals)}));
    // a kind-7 record cut short is not read; the walk ends there
    Feed(Frame10(9, Hex("08 01 00 00 00 00 01 07 02 00 00 00 00 00 00")));
    EXPECT_EQ(Tpl().Digital[0].State, 0);
    EXPECT_FLOAT_EQ(Tpl().Analogue[1].Value, 0.0f);
    // unknown kind ends the walk
    Feed(Frame10(2, Hex("63 01 00 00 00 00 02 08 02 00 00 00 00 02")));
    EXPECT_EQ(Tpl().Digital[1].State, 0);
}

TEST_F(EngineTest, DecodedRecordsArePublishedWithNamesAndUnits) {
    Identify();
    std::strcpy(Tpl().Analogue[0].Name, "Ia");
    std::strcpy(Tpl().Analogue[0].Type, "A");
    Tpl().Analogue[0].Scale = 0.5f;
    // The channel name is published with its trailing space removed.
    std::strcpy(Tpl().Digital[2].Name, "KK "); // as a template's "name=KK )" leaves it
    const QDateTime now(QDate(2026, 5, 6), QTime(7, 8, 9, 10));
    engine->SetClock([now] { return now; });
    std::vector<records::SampleBatch> batches;
    QObject::connect(engine.get(), &ProtocolEngine::ValuesDecoded,
                     [&](const records::SampleBatch& b) { batches.push_back(b); });
    // analogue 1 raw 2.0; digital 3 on; digital 2 with double-point value 0 (not a position)
    Feed(Frame10(1, Hex("07 01 00 00 00 00 00 00 00 40  08 03 00 00 00 00 02"
                        "  08 02 00 00 00 00 00")));
    // One batch per frame with records. It holds Ia at 1.0 (2.0 × 0.5) and KK at 1; the digital
    // record with value 00 leaves no sample.
    ASSERT_EQ(batches.size(), 1u);
    const records::SampleBatch& b = batches[0];
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].channel, QString("Ia"));
    EXPECT_EQ(b[0].unit, QString("A"));
    EXPECT_EQ(b[0].kind, records::SampleKind::kMeasured);
    EXPECT_EQ(b[0].value, 1.0);
    EXPECT_EQ(b[1].channel, QString("KK"));
    EXPECT_EQ(b[1].kind, records::SampleKind::kBinary);
    EXPECT_EQ(b[1].value, 1.0);
    for (const records::Sample& s : b) {
        EXPECT_EQ(s.pc_ms, now.toMSecsSinceEpoch());
        EXPECT_EQ(s.relay_ms, -1); // these records carry no relay time
    }
    // a frame without records publishes nothing
    Feed(Frame10(1, Hex("63 01 00 00 00 00 02")));
    EXPECT_EQ(batches.size(), 1u);
}

TEST_F(EngineTest, NestedGenericFrame) {
    Identify();
    // a kind-10 record: the rest is a frame of its own (here a plate answer)
    auto inner = Frame10(42, Hex("0E 02 01 09 01 01 02"));
    auto outer = Frame10(1, Hex("08 01 00 00 00 00 02"));
    outer.insert(outer.end(), inner.begin(), inner.end());
    Feed(outer);
    EXPECT_EQ(Tpl().Digital[0].State, 1);
    EXPECT_EQ(Tpl().Plate[1].State, 1);
    // The outer frame's digital record raises its two updates first, then the inner plate answer
    // raises the Plates reload.
    EXPECT_EQ(events, (QStringList{Ev("update", kMeasurement), Ev("update", kSignals),
                                   Ev("reload", kPlates)}));
    // thousands of nested levels are handled without recursion
    std::vector<std::uint8_t> deep;
    // Each header ends with count 01 and is followed by 0A, so each level's one record is kind 10
    // and the rest is the next frame. That gives 2500 levels and 20 000 header bytes before the
    // final record for digital point 5.
    for (int i = 0; i < 2500; ++i) {
        const auto head = Hex("0A 81 01 05 FE F1 00 01");
        deep.insert(deep.end(), head.begin(), head.end());
    }
    deep.insert(deep.end(), {0x08, 0x05, 0, 0, 0, 0, 0x02});
    Feed(deep);
    EXPECT_EQ(Tpl().Digital[4].State, 1);
}

TEST_F(EngineTest, LongAnswerInSegmentsFillsEveryName) {
    Identify();
    // 255 setting names of 20 bytes: 6 638 bytes, read as a network delivers them
    std::vector<std::uint8_t> names{0x0A, 0x81, 0x2A, 0x05, 0xFE, 0xF1, 0x00, 0xFF};
    // Each entry is 6 set bytes plus a 20-byte name, so 8 + 255 × 26 = 6638. For e = 7 the name is
    // 19 'N' followed by "7".
    for (int e = 1; e <= 255; ++e) {
        names.insert(names.end(), {0x03, static_cast<std::uint8_t>(e), 0x0A, 0x01, 20, 0x01});
        const QByteArray name = QByteArray::number(e).rightJustified(20, 'N');
        names.insert(names.end(), name.begin(), name.end());
    }
    ASSERT_EQ(names.size(), 6638u);
    // 1460-byte chunks, the usual TCP segment size on Ethernet, start at 0, 1460, 2920, 4380 and
    // 5840. HeldLength counts the bytes received until the last chunk completes the frame, then
    // drops to 0.
    for (std::size_t at = 0; at < names.size(); at += 1460) {
        const std::size_t end = std::min(names.size(), at + 1460);
        Feed(std::vector<std::uint8_t>(names.begin() + static_cast<std::ptrdiff_t>(at),
                                       names.begin() + static_cast<std::ptrdiff_t>(end)));
        EXPECT_EQ(engine->HeldLength(), end < names.size() ? static_cast<int>(end) : 0);
    }
    for (int e = 1; e <= 255; ++e)
        ASSERT_EQ(Text(Tpl().Setting[e - 1].Name), QByteArray::number(e).rightJustified(20, 'N'))
            << "name " << e;

    // the bytes held when the relay goes are not joined to the next relay's first frame
    QStringList notes;
    QObject::connect(engine.get(), &ProtocolEngine::Note, [&](const QString& l) { notes << l; });
    // With 1460 bytes held, DropHeld empties the buffer and emits exactly one Note.
    Feed(std::vector<std::uint8_t>(names.begin(), names.begin() + 1460));
    engine->DropHeld();
    EXPECT_EQ(engine->HeldLength(), 0);
    EXPECT_EQ(notes.size(), 1);
    Feed(Frame10(42, Hex("0E 02 01 09 01 01 02")));
    EXPECT_EQ(Tpl().Plate[1].State, 1);
}

TEST_F(EngineTest, FramesOfOneReadAreEachDecoded) {
    Identify();
    Tpl().Analogue[0].Scale = 1.0f;
    // a spontaneous change, a plate answer and an interrogation back to back, counted right
    auto spont = Hex("0A 81 01 05 FE F1 00 01 08 01 00 00 00 00 02");
    auto plates = Hex("0A 81 2A 05 FE F1 00 01 0E 02 01 09 01 01 02");
    auto gi = Hex("0A 81 09 05 FE F1 00 01 07 01 00 00 00 00 00 00 40 40");
    std::vector<std::uint8_t> read = spont;
    read.insert(read.end(), plates.begin(), plates.end());
    read.insert(read.end(), gi.begin(), gi.end());
    Feed(read);
    EXPECT_EQ(Tpl().Digital[0].State, 1);
    EXPECT_EQ(Tpl().Plate[1].State, 1);
    // With Scale 1.0, the float bytes 00 00 40 40 give 3.0.
    EXPECT_FLOAT_EQ(Tpl().Analogue[0].Value, 3.0f);
    // The frames' events appear in frame order: two updates, the Plates reload, then two more
    // updates.
    EXPECT_EQ(events, (QStringList{Ev("update", kMeasurement), Ev("update", kSignals),
                                   Ev("reload", kPlates), Ev("update", kMeasurement),
                                   Ev("update", kSignals)}));
}

TEST_F(EngineTest, PollSchedule) {
    // nothing identified: identification request only
    engine->PollTick();
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0], Hex("14 81 05 05 FE 04 01 00"));
    Identify();
    link.sent.clear();
    // The first tick after identification sends the clock and sets TimeSynced. Seconds and
    // milliseconds go out as 9250, low byte first (22 24), followed by the minute 07 and the hour
    // 0E.
    engine->SetClock([] { return QDateTime(QDate(2023, 6, 15), QTime(14, 7, 9, 250)); });
    engine->PollTick();
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0], Hex("06 81 08 05 FE 00 22 24 07 0E 0F 06 17"));
    EXPECT_TRUE(engine->TimeSynced());

    struct Step {
        PollPage page;
        const char* hex; // "" = nothing sent
    } steps[] = {
        {PollPage::MeasurementOrSignals, "07 81 09 05 FE 00 04"},
        {PollPage::Operations, ""},
        {PollPage::Plates, "15 81 2A 05 FE F1 07 01 0E 00 01"},
        {PollPage::Protection, "15 81 2A 05 FE F1 07 01 06 00 01"},
        {PollPage::Settings, ""}, // the first settings tick is idle
        {PollPage::Settings, "15 81 2A 05 FE F1 03 01 00 03 01"},
        {PollPage::Settings, "0A 81 28 05 FE FA 05 01 00 02 01 03 01 01 20"},
        {PollPage::Settings, "15 81 2A 05 FE F1 00 01 03 00 01"},
        {PollPage::Settings, "15 81 2A 05 FE F1 03 01 00 03 01"},
    };
    // The page comes from shared.CurrentPage. After one idle tick, the Settings page cycles
    // through the zone read, the zone write (32, hex 20) and the group 3 read.
    for (const auto& s : steps) {
        link.sent.clear();
        shared.CurrentPage = static_cast<std::uint16_t>(s.page);
        engine->PollTick();
        // An empty hex string means the tick must send nothing.
        if (*s.hex == 0) {
            EXPECT_TRUE(link.sent.empty()) << static_cast<int>(s.page);
        } else {
            ASSERT_EQ(link.sent.size(), 1u) << s.hex;
            EXPECT_EQ(link.sent[0], Hex(s.hex));
        }
    }
    // the viewed zone goes out at step 2, the download replaces the value read at step 3
    Tpl().ViewZone = 4;
    Tpl().SettingCount = 1;
    // Data type 3 and value 7.0 go out in the download as 03 02 01 07 00.
    Tpl().Setting[0] = {{}, {}, 3, 7.0f, 0};
    engine->SetDownloadPending(true);
    link.sent.clear();
    engine->PollTick();
    engine->PollTick();
    ASSERT_EQ(link.sent.size(), 2u);
    EXPECT_EQ(link.sent[0], Hex("0A 81 28 05 FE FA 05 01 00 02 01 03 01 01 04"));
    EXPECT_EQ(link.sent[1], Hex("0A 81 2A 05 FE FA 0B 01 03 01 01 03 02 01 07 00"));
    // Sending the download clears the pending request.
    EXPECT_FALSE(engine->DownloadPending());
}

// While values are wanted (recording, a trend window), every page's poll also asks for them;
// the page's own request still goes out.
TEST_F(EngineTest, WantedValuesArePolledOnEveryPage) {
    Identify();
    engine->SetClock([] { return QDateTime(QDate(2023, 6, 15), QTime(14, 7, 9, 250)); });
    // The clock goes out on this tick, so later ticks carry only page requests.
    engine->PollTick(); // the clock
    engine->SetValuesWanted(true);
    const auto interrogation = Hex("07 81 09 05 FE 00 04");
    for (PollPage page : {PollPage::MeasurementOrSignals, PollPage::Operations, PollPage::Plates,
                          PollPage::Protection}) {
        link.sent.clear();
        shared.CurrentPage = static_cast<std::uint16_t>(page);
        engine->PollTick();
        ASSERT_FALSE(link.sent.empty()) << static_cast<int>(page);
        EXPECT_EQ(link.sent[0], interrogation) << static_cast<int>(page);
        // The Measurement page's own request is the interrogation itself, and Operations has none,
        // so each sends one frame. Plates and Protection send their own request after the
        // interrogation.
        EXPECT_EQ(link.sent.size(),
                  page == PollPage::MeasurementOrSignals || page == PollPage::Operations ? 1u : 2u);
    }
    // With values no longer wanted, the Operations page is silent again.
    engine->SetValuesWanted(false);
    link.sent.clear();
    shared.CurrentPage = static_cast<std::uint16_t>(PollPage::Operations);
    engine->PollTick();
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(EngineTest, TimerDrivesPollTickEveryFiftyEvents) {
    // The 50th event runs the first PollTick. With nothing identified, that tick sends the
    // identification request, and the next 50 events send one more.
    for (int i = 0; i < 49; ++i)
        engine->TimerEvent();
    EXPECT_TRUE(link.sent.empty());
    engine->TimerEvent();
    EXPECT_EQ(link.sent.size(), 1u);
    for (int i = 0; i < 50; ++i)
        engine->TimerEvent();
    EXPECT_EQ(link.sent.size(), 2u);
}

TEST_F(EngineTest, CommandsAndNoLink) {
    Identify();
    EXPECT_TRUE(engine->SendRemoteControl(2, 2));
    EXPECT_TRUE(engine->SendPlateSwitch(3, 1));
    EXPECT_TRUE(engine->SendFixedClock());
    EXPECT_EQ(link.sent.size(), 3u);
    // SendRemoteControl(2, 2) yields group 0B, entry 2, data type 09 and value 02.
    EXPECT_EQ(link.sent[0], Hex("0A 81 28 05 FE FA 11 01 0B 02 01 09 01 01 02"));

    // ResetEngine clears the clock sync, the model and the template.
    engine->ResetEngine();
    EXPECT_FALSE(engine->TimeSynced());
    EXPECT_TRUE(engine->ModelText().isEmpty());
    EXPECT_EQ(engine->CurrentTemplate(), nullptr);
    // With the link down, every send returns false and a tick sends nothing.
    link.connected = false;
    link.sent.clear();
    EXPECT_FALSE(engine->SendSignalReset());
    EXPECT_FALSE(engine->TimeSynced());
    EXPECT_FALSE(engine->SendClockSync());
    engine->PollTick();
    EXPECT_TRUE(link.sent.empty());
    // a download without a device keeps its request and says why
    engine->SetDownloadPending(true);
    EXPECT_FALSE(engine->SendSettingsDownload());
    EXPECT_TRUE(engine->DownloadPending());
    EXPECT_EQ(events.last(), QStringLiteral("message:还没有连接上设备，下载失败！"));
}

TEST_F(EngineTest, SurvivesArbitraryBytes) {
    // A fixed seed makes every run feed the same bytes.
    std::mt19937 rng(20240611);
    auto byte = [&] { return static_cast<std::uint8_t>(rng() & 0xFF); };
    const std::vector<std::vector<std::uint8_t>> seeds = {
        Hex("05 81 08 05 FE 00 00 41 42 43 44 45 31 2E 30 30 30 12 34 00"),
        Hex("0A 81 2A 05 FE F1 00 02 03 01 01 03 02 01 0C 00 03 02 01 07 04 01 00 00 00 3F"),
        Frame10(42, Hex("0E 01 01 09 01 01 02 0E 02 01 09 01 01 01")),
        Frame10(42, Hex("06 01 0A 01 02 01 49 31 06 02 09 01 02 01 49 32")),
        Frame10(42, Hex("03 01 05 03 02 02 00 00 02 00 03 02 05 03 02 02 00 00 00 00")),
        Frame10(9, Hex("07 01 00 00 00 00 00 00 00 40 08 03 00 00 00 00 02 0A 81 2A 05")),
        Frame10(42, Hex("00 03 01 03 01 01 09")),
    };
    for (int round = 0; round < 6000; ++round) {
        std::vector<std::uint8_t> f;
        const unsigned mode = rng() % 4;
        if (mode == 0) { // random bytes of random length, sometimes the special sizes
            const std::size_t sizes[] = {1, 7, 8, 9, 14, 1460, 200, 4000};
            f.resize(sizes[rng() % 8]);
            for (auto& b : f)
                b = byte();
            // Half of these random frames get 05 in byte 3, so some of them reach decoding past
            // the station check.
            if (f.size() > 3 && rng() % 2)
                f[3] = 5;
        } else { // a mutated real frame: flips, cuts, growth
            // Seeds are never empty, so the modulo never divides by zero, and the resize keeps at
            // least one byte.
            f = seeds[rng() % seeds.size()];
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < flips; ++i)
                f[rng() % f.size()] = byte();
            if (rng() % 3 == 0)
                f.resize(1 + rng() % f.size());
            if (rng() % 5 == 0)
                for (int i = static_cast<int>(rng() % 300); i > 0; --i)
                    f.push_back(byte());
        }
        Feed(f);
        // Resets at rounds 0, 500, 1000 and so on, so the engine also runs through
        // re-identification.
        if (round % 500 == 0)
            engine->ResetEngine();
    }
    // still decoding correctly afterwards
    Feed("00"); // flush anything held
    // After the fuzzing, a fresh identification and a zone answer must decode as in
    // GatesBeforeIdentification.
    Feed("05 81 08 05 FE 00 00 41 42 43 44 45 31 2E 30 30 30 12 34 00");
    ASSERT_NE(engine->CurrentTemplate(), nullptr);
    Feed("0A 81 2A 05 FE F1 00 01 00 03 01 03 01 01 06");
    EXPECT_EQ(engine->CurrentTemplate()->RunningZone, 6);
}
