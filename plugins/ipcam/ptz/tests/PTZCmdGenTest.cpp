/*
 * Checks the generators from outside, through CreatePTZCmdGen and PTZBuildAction. The table test
 * replays each row of PTZVectors and compares frames, pause and acceptance. The others pin how
 * names choose a generator, which addresses throw and with what text, and how wide addresses are
 * cut to a byte. Frames are compared as hex text, so a failure prints readable bytes.
 */
#include <cstdio>
#include <cstring>
// PTZ generators: every dome, action and speed word against the frame table.
#include <gtest/gtest.h>

#include "IPTZCmdGen.h"
#include "PTZGenImpl.h"
#include "PTZVectors.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Names the row in the failure trace, since one loop covers the whole table. The param is in hex
// so its packed speeds can be read off.
std::string Describe(const PTZVector& v) {
    return std::string(v.dome) + " addr " + std::to_string(v.address) + " action " + std::to_string(v.action) +
           " param 0x" + [&] { char b[16]; snprintf(b, sizeof(b), "%X", unsigned(v.param)); return std::string(b); }();
}

}  // namespace

TEST(PTZCmdGen, FrameTable) {
    // Guards against a table that lost its included rows, which would otherwise let the loop pass
    // after checking very little.
    ASSERT_GT(PTZVectors().size(), 400u);
    for (const PTZVector& v : PTZVectors()) {
        SCOPED_TRACE(Describe(v));
        std::unique_ptr<IPTZCmdGen> gen(CreatePTZCmdGen(v.dome, v.address));
        ASSERT_TRUE(gen);
        IPTZCmdGen::CMD_DATA data;
        std::memset(&data, 0xAB, sizeof(data));  // the builder zero-fills
        EXPECT_EQ(PTZBuildAction(*gen, v.action, v.param, data), v.accepted);
        // Has to be an ASSERT: the loop below indexes data by the row's frame count.
        ASSERT_EQ(data.count, v.frames.size());
        for (size_t i = 0; i < v.frames.size(); ++i) {
            EXPECT_EQ(PTZHexText(data.frame[i], data.length[i]), PTZHexText(PTZHex(v.frames[i]).data(),
                                                                             PTZHex(v.frames[i]).size()))
                << "frame " << i;
        }
        // A row without frames has no meaningful pause, so its delay_ms is not compared.
        if (!v.frames.empty()) {
            EXPECT_EQ(data.delay_ms, v.delay_ms);
        }
        // CMD_DATA has four frame slots; the unused ones must show length 0, which after the 0xAB
        // fill proves they were cleared.
        for (size_t i = data.count; i < 4; ++i) {
            EXPECT_EQ(data.length[i], 0u);
        }
    }
}

TEST(PTZCmdGen, NamesChooseTheGenerator) {
    struct Case {
        const char* name;
        // The name the generator reports, not the one asked for: KORVANE_DOME9 expects
        // Korvane_Dome7 because both names share one class. The null rows cover a trailing space,
        // a cut-off name and a near miss.
        const char* chosen;  // null: none
    } cases[] = {
        {"Korvane_Dome7", "Korvane_Dome7"}, {"KORVANE_DOME9", "Korvane_Dome7"}, {"Korvane_VISCA", "Korvane_VISCA"},
        {"pelco_d", "Pelco_D"},             {"Pelco_P", "Pelco_P"},             {"korvane_vptz", "Korvane_VPTZ"},
        {"Korvane_PelcoD", "Korvane_PelcoD"}, {"Korvane_Motor", "Korvane_Motor"}, {"Onvif", "ONVIF"},
        {"Pelco_D ", nullptr},              {"Pelco_", nullptr},                {"", nullptr},
        {"Pelco-D", nullptr},               {"Korvane_Dome8", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<IPTZCmdGen> gen(CreatePTZCmdGen(c.name, 1));
        if (c.chosen == nullptr) {
            EXPECT_FALSE(gen);
        } else {
            ASSERT_TRUE(gen);
            EXPECT_STREQ(gen->GetDomeName(), c.chosen);
        }
    }
    EXPECT_EQ(CreatePTZCmdGen(nullptr, 1), nullptr);
}

TEST(PTZCmdGen, AddressLimits) {
    struct Case {
        const char* name;
        uint32_t address;
        // Rows come in pairs around a limit, such as 64 and 65 for VISCA. Generators without a
        // limit get addresses wider than a byte and must accept them.
        const char* error;  // null: accepted
    } cases[] = {
        {"Korvane_Dome7", 255, nullptr},
        {"Korvane_Dome7", 256, "Dome7GenImpl addr is invalid"},
        {"Korvane_Dome9", 0xFFFFFFFFu, "Dome7GenImpl addr is invalid"},
        {"Korvane_VISCA", 64, nullptr},
        {"Korvane_VISCA", 65, "PTZVISCAGenImpl addr value invalid"},
        {"Korvane_VPTZ", 255, nullptr},
        {"Korvane_VPTZ", 256, "PTZKorVPTZGenImpl addr is invalid"},
        {"Pelco_D", 0xFFFFFFFFu, nullptr},
        {"Pelco_P", 1000, nullptr},
        {"Korvane_PelcoD", 70000, nullptr},
        {"Korvane_Motor", 4096, nullptr},
        {"ONVIF", 300, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.address));
        if (c.error == nullptr) {
            std::unique_ptr<IPTZCmdGen> gen(CreatePTZCmdGen(c.name, c.address));
            EXPECT_TRUE(gen);
            continue;
        }
        try {
            // The constructor should throw before there is anything to delete; the delete only
            // frees the object if it does not, and the next line then reports the failure.
            delete CreatePTZCmdGen(c.name, c.address);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

// Frames use the address's low byte.
TEST(PTZCmdGen, WideAddressesUseTheLowByte) {
    std::unique_ptr<IPTZCmdGen> gen(CreatePTZCmdGen("Pelco_D", 0x1FF));
    IPTZCmdGen::CMD_DATA data;
    ASSERT_TRUE(PTZBuildAction(*gen, LEFT, 0x30000, data));
    // 0x1FF is cut to FF. The sum FF + 00 + 04 + 1F + 00 is 0x122, so the checksum is 22.
    EXPECT_EQ(PTZHexText(data.frame[0], data.length[0]), "FF FF 00 04 1F 00 22");
    gen.reset(CreatePTZCmdGen("Korvane_PelcoD", 255));  // address + 1 wraps to 00
    ASSERT_TRUE(PTZBuildAction(*gen, PAN_STOP, 0, data));
    EXPECT_EQ(PTZHexText(data.frame[0], data.length[0]), "FF 00 00 00 00 00 00");
}
