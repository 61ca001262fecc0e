/*
 * Converts between Core Audio channel layout tags, channel bitmaps and explicit channel lists, and
 * names layouts and channels. kNamedLayouts is kept strictly sorted by tag and gives each known
 * tag its name and, where known, its channel order. Lookups by tag binary-search it, while
 * TagForChannels walks it from the front so the lowest matching tag wins. Bitmaps map through
 * kSpeakerLabels, whose index is the bit number, and channel abbreviations come from kShortNames.
 * ChannelsOfTag and ChannelsOfLayout turn any layout into an explicit list, which equivalence,
 * naming and bitmaps build on; a lone centre channel counts as mono before lists are compared or
 * matched.
 */
#include "platform/audiotoolbox/ChannelLayoutTable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace audiotoolbox {

namespace {

// Short aliases keep each table row on one line. Note that LFE is the screen LFE label, the only
// one SimpleNameOf counts as LFE.
constexpr AudioChannelLabel L = kAudioChannelLabel_Left;
constexpr AudioChannelLabel R = kAudioChannelLabel_Right;
constexpr AudioChannelLabel C = kAudioChannelLabel_Center;
constexpr AudioChannelLabel LFE = kAudioChannelLabel_LFEScreen;
constexpr AudioChannelLabel Ls = kAudioChannelLabel_LeftSurround;
constexpr AudioChannelLabel Rs = kAudioChannelLabel_RightSurround;
constexpr AudioChannelLabel Lc = kAudioChannelLabel_LeftCenter;
constexpr AudioChannelLabel Rc = kAudioChannelLabel_RightCenter;
constexpr AudioChannelLabel Cs = kAudioChannelLabel_CenterSurround;
constexpr AudioChannelLabel Lsd = kAudioChannelLabel_LeftSurroundDirect;
constexpr AudioChannelLabel Rsd = kAudioChannelLabel_RightSurroundDirect;
constexpr AudioChannelLabel Ts = kAudioChannelLabel_TopCenterSurround;
constexpr AudioChannelLabel Vhl = kAudioChannelLabel_VerticalHeightLeft;
constexpr AudioChannelLabel Vhc = kAudioChannelLabel_VerticalHeightCenter;
constexpr AudioChannelLabel Vhr = kAudioChannelLabel_VerticalHeightRight;
constexpr AudioChannelLabel Rls = kAudioChannelLabel_RearSurroundLeft;
constexpr AudioChannelLabel Rrs = kAudioChannelLabel_RearSurroundRight;
constexpr AudioChannelLabel Lw = kAudioChannelLabel_LeftWide;
constexpr AudioChannelLabel Rw = kAudioChannelLabel_RightWide;
constexpr AudioChannelLabel Lt = kAudioChannelLabel_LeftTotal;
constexpr AudioChannelLabel Rt = kAudioChannelLabel_RightTotal;
constexpr AudioChannelLabel Ltm = kAudioChannelLabel_LeftTopMiddle;
constexpr AudioChannelLabel Rtm = kAudioChannelLabel_RightTopMiddle;
constexpr AudioChannelLabel Ltr = kAudioChannelLabel_LeftTopRear;
constexpr AudioChannelLabel Rtr = kAudioChannelLabel_RightTopRear;

// TableIsSound holds every ordered row to this count at compile time; Atmos 9.1.6 fills all 16
// slots.
constexpr std::size_t kMaximumChannels = 16;

// What a table entry knows of its layout's channels, and how the layout is called.
enum class Order : std::uint8_t {
    // No channel order: the tag has a name only.
    unknown,
    // A channel order, called by the tag's name: "Stereo".
    named,
    // A channel order, called by its speakers: "5.1", "7.1.4".
    counted,
};

// One row of the tag table. Rows are constexpr and name points to a string literal, so pointers
// returned into the table stay valid for the whole program.
struct NamedLayout {
    // Rows are found by exact tag value and must stay strictly ascending by this field.
    AudioChannelLayoutTag tag;
    // The tag's name, which the descriptions of layouts print.
    const char *name;
    // Decides whether labels is read at all, and whether SimpleNameOf prints name or a speaker
    // count.
    Order order;
    // The first AudioChannelLayoutTag_GetNumberOfChannels(tag) entries are the channel order, unless it is unknown.
    std::array<AudioChannelLabel, kMaximumChannels> labels;
};

// Every named tag, in tag order, so that of two layouts with one channel order the lower tag names it.
constexpr NamedLayout kNamedLayouts[] = {
    {kAudioChannelLayoutTag_UseChannelDescriptions, "Use Channel Descriptions", Order::unknown, {}},
    {kAudioChannelLayoutTag_UseChannelBitmap, "Use Channel Bitmap", Order::unknown, {}},
    {kAudioChannelLayoutTag_Mono, "Mono", Order::named, {kAudioChannelLabel_Mono}},
    {kAudioChannelLayoutTag_Stereo, "Stereo", Order::named, {L, R}},
    {kAudioChannelLayoutTag_StereoHeadphones,
     "Stereo Headphones",
     Order::named,
     {kAudioChannelLabel_HeadphonesLeft, kAudioChannelLabel_HeadphonesRight}},
    {kAudioChannelLayoutTag_MatrixStereo, "Matrix Stereo", Order::named, {Lt, Rt}},
    {kAudioChannelLayoutTag_MidSide, "Mid/Side", Order::named, {kAudioChannelLabel_MS_Mid, kAudioChannelLabel_MS_Side}},
    {kAudioChannelLayoutTag_XY, "XY", Order::named, {kAudioChannelLabel_XY_X, kAudioChannelLabel_XY_Y}},
    {kAudioChannelLayoutTag_Binaural,
     "Binaural",
     Order::named,
     {kAudioChannelLabel_BinauralLeft, kAudioChannelLabel_BinauralRight}},
    {kAudioChannelLayoutTag_Ambisonic_B_Format,
     "Ambisonic B-format",
     Order::named,
     {kAudioChannelLabel_Ambisonic_W, kAudioChannelLabel_Ambisonic_X, kAudioChannelLabel_Ambisonic_Y,
      kAudioChannelLabel_Ambisonic_Z}},
    {kAudioChannelLayoutTag_Quadraphonic, "Quadraphonic", Order::named, {L, R, Ls, Rs}},
    {kAudioChannelLayoutTag_Pentagonal, "Pentagonal", Order::unknown, {}},
    {kAudioChannelLayoutTag_Hexagonal, "Hexagonal", Order::unknown, {}},
    {kAudioChannelLayoutTag_Octagonal, "Octagonal", Order::unknown, {}},
    {kAudioChannelLayoutTag_Cube, "Cube", Order::unknown, {}},
    {kAudioChannelLayoutTag_MPEG_3_0_A, "MPEG 3.0 A", Order::counted, {L, R, C}},
    {kAudioChannelLayoutTag_MPEG_3_0_B, "MPEG 3.0 B", Order::counted, {C, L, R}},
    {kAudioChannelLayoutTag_MPEG_4_0_A, "MPEG 4.0 A", Order::counted, {L, R, C, Cs}},
    {kAudioChannelLayoutTag_MPEG_4_0_B, "MPEG 4.0 B", Order::counted, {C, L, R, Cs}},
    {kAudioChannelLayoutTag_MPEG_5_0_A, "MPEG 5.0 A", Order::counted, {L, R, C, Ls, Rs}},
    {kAudioChannelLayoutTag_MPEG_5_0_B, "MPEG 5.0 B", Order::counted, {L, R, Ls, Rs, C}},
    {kAudioChannelLayoutTag_MPEG_5_0_C, "MPEG 5.0 C", Order::counted, {L, C, R, Ls, Rs}},
    {kAudioChannelLayoutTag_MPEG_5_0_D, "MPEG 5.0 D", Order::counted, {C, L, R, Ls, Rs}},
    {kAudioChannelLayoutTag_MPEG_5_1_A, "MPEG 5.1 A", Order::counted, {L, R, C, LFE, Ls, Rs}},
    {kAudioChannelLayoutTag_MPEG_5_1_B, "MPEG 5.1 B", Order::counted, {L, R, Ls, Rs, C, LFE}},
    {kAudioChannelLayoutTag_MPEG_5_1_C, "MPEG 5.1 C", Order::counted, {L, C, R, Ls, Rs, LFE}},
    {kAudioChannelLayoutTag_MPEG_5_1_D, "MPEG 5.1 D", Order::counted, {C, L, R, Ls, Rs, LFE}},
    {kAudioChannelLayoutTag_MPEG_6_1_A, "MPEG 6.1 A", Order::counted, {L, R, C, LFE, Ls, Rs, Cs}},
    {kAudioChannelLayoutTag_MPEG_7_1_A, "MPEG 7.1 A", Order::counted, {L, R, C, LFE, Ls, Rs, Lc, Rc}},
    {kAudioChannelLayoutTag_MPEG_7_1_B, "MPEG 7.1 B", Order::counted, {C, Lc, Rc, L, R, Ls, Rs, LFE}},
    {kAudioChannelLayoutTag_MPEG_7_1_C, "MPEG 7.1 C", Order::counted, {L, R, C, LFE, Ls, Rs, Rls, Rrs}},
    {kAudioChannelLayoutTag_Emagic_Default_7_1, "Emagic Default 7.1", Order::counted, {L, R, Ls, Rs, C, LFE, Lc, Rc}},
    {kAudioChannelLayoutTag_SMPTE_DTV, "SMPTE DTV", Order::counted, {L, R, C, LFE, Ls, Rs, Lt, Rt}},
    {kAudioChannelLayoutTag_ITU_2_1, "ITU 2.1", Order::counted, {L, R, Cs}},
    {kAudioChannelLayoutTag_ITU_2_2, "ITU 2.2", Order::counted, {L, R, Ls, Rs}},
    {kAudioChannelLayoutTag_DVD_4, "DVD 4", Order::counted, {L, R, LFE}},
    {kAudioChannelLayoutTag_DVD_5, "DVD 5", Order::counted, {L, R, LFE, Cs}},
    {kAudioChannelLayoutTag_DVD_6, "DVD 6", Order::counted, {L, R, LFE, Ls, Rs}},
    {kAudioChannelLayoutTag_DVD_10, "DVD 10", Order::counted, {L, R, C, LFE}},
    {kAudioChannelLayoutTag_DVD_11, "DVD 11", Order::counted, {L, R, C, LFE, Cs}},
    {kAudioChannelLayoutTag_DVD_18, "DVD 18", Order::counted, {L, R, Ls, Rs, LFE}},
    {kAudioChannelLayoutTag_AudioUnit_6_0, "AudioUnit 6.0", Order::counted, {L, R, Ls, Rs, C, Cs}},
    {kAudioChannelLayoutTag_AudioUnit_7_0, "AudioUnit 7.0", Order::counted, {L, R, Ls, Rs, C, Rls, Rrs}},
    {kAudioChannelLayoutTag_AAC_6_0, "AAC 6.0", Order::counted, {C, L, R, Ls, Rs, Cs}},
    {kAudioChannelLayoutTag_AAC_6_1, "AAC 6.1", Order::counted, {C, L, R, Ls, Rs, Cs, LFE}},
    {kAudioChannelLayoutTag_AAC_7_0, "AAC 7.0", Order::counted, {C, L, R, Ls, Rs, Rls, Rrs}},
    {kAudioChannelLayoutTag_AAC_Octagonal, "AAC Octagonal", Order::counted, {C, L, R, Ls, Rs, Rls, Rrs, Cs}},
    {kAudioChannelLayoutTag_TMH_10_2_std, "TMH 10.2 standard", Order::unknown, {}},
    {kAudioChannelLayoutTag_TMH_10_2_full, "TMH 10.2 full", Order::unknown, {}},
    {kAudioChannelLayoutTag_AudioUnit_7_0_Front, "AudioUnit 7.0 Front", Order::counted, {L, R, Ls, Rs, C, Lc, Rc}},
    {kAudioChannelLayoutTag_AC3_1_0_1, "AC-3 1.0.1", Order::counted, {C, LFE}},
    {kAudioChannelLayoutTag_AC3_3_0, "AC-3 3.0", Order::counted, {L, C, R}},
    {kAudioChannelLayoutTag_AC3_3_1, "AC-3 3.1", Order::counted, {L, C, R, Cs}},
    {kAudioChannelLayoutTag_AC3_3_0_1, "AC-3 3.0.1", Order::counted, {L, C, R, LFE}},
    {kAudioChannelLayoutTag_AC3_2_1_1, "AC-3 2.1.1", Order::counted, {L, R, Cs, LFE}},
    {kAudioChannelLayoutTag_AC3_3_1_1, "AC-3 3.1.1", Order::counted, {L, C, R, Cs, LFE}},
    {kAudioChannelLayoutTag_EAC_6_0_A, "EAC 6.0 A", Order::counted, {L, C, R, Ls, Rs, Cs}},
    {kAudioChannelLayoutTag_EAC_7_0_A, "EAC 7.0 A", Order::counted, {L, C, R, Ls, Rs, Rls, Rrs}},
    {kAudioChannelLayoutTag_EAC3_6_1_A, "E-AC-3 6.1 A", Order::counted, {L, C, R, Ls, Rs, LFE, Cs}},
    {kAudioChannelLayoutTag_EAC3_6_1_B, "E-AC-3 6.1 B", Order::counted, {L, C, R, Ls, Rs, LFE, Ts}},
    {kAudioChannelLayoutTag_EAC3_6_1_C, "E-AC-3 6.1 C", Order::counted, {L, C, R, Ls, Rs, LFE, Vhc}},
    {kAudioChannelLayoutTag_EAC3_7_1_A, "E-AC-3 7.1 A", Order::counted, {L, C, R, Ls, Rs, LFE, Rls, Rrs}},
    {kAudioChannelLayoutTag_EAC3_7_1_B, "E-AC-3 7.1 B", Order::counted, {L, C, R, Ls, Rs, LFE, Lc, Rc}},
    {kAudioChannelLayoutTag_EAC3_7_1_C, "E-AC-3 7.1 C", Order::counted, {L, C, R, Ls, Rs, LFE, Lsd, Rsd}},
    {kAudioChannelLayoutTag_EAC3_7_1_D, "E-AC-3 7.1 D", Order::counted, {L, C, R, Ls, Rs, LFE, Lw, Rw}},
    {kAudioChannelLayoutTag_EAC3_7_1_E, "E-AC-3 7.1 E", Order::counted, {L, C, R, Ls, Rs, LFE, Vhl, Vhr}},
    {kAudioChannelLayoutTag_EAC3_7_1_F, "E-AC-3 7.1 F", Order::counted, {L, C, R, Ls, Rs, LFE, Cs, Ts}},
    {kAudioChannelLayoutTag_EAC3_7_1_G, "E-AC-3 7.1 G", Order::counted, {L, C, R, Ls, Rs, LFE, Cs, Vhc}},
    {kAudioChannelLayoutTag_EAC3_7_1_H, "E-AC-3 7.1 H", Order::counted, {L, C, R, Ls, Rs, LFE, Ts, Vhc}},
    {kAudioChannelLayoutTag_DTS_3_1, "DTS 3.1", Order::counted, {C, L, R, LFE}},
    {kAudioChannelLayoutTag_DTS_4_1, "DTS 4.1", Order::counted, {C, L, R, Cs, LFE}},
    {kAudioChannelLayoutTag_DTS_6_0_A, "DTS 6.0 A", Order::counted, {Lc, Rc, L, R, Ls, Rs}},
    {kAudioChannelLayoutTag_DTS_6_0_B, "DTS 6.0 B", Order::counted, {C, L, R, Rls, Rrs, Ts}},
    {kAudioChannelLayoutTag_DTS_6_0_C, "DTS 6.0 C", Order::counted, {C, Cs, L, R, Rls, Rrs}},
    {kAudioChannelLayoutTag_DTS_6_1_A, "DTS 6.1 A", Order::counted, {Lc, Rc, L, R, Ls, Rs, LFE}},
    {kAudioChannelLayoutTag_DTS_6_1_B, "DTS 6.1 B", Order::counted, {C, L, R, Rls, Rrs, Ts, LFE}},
    {kAudioChannelLayoutTag_DTS_6_1_C, "DTS 6.1 C", Order::counted, {C, Cs, L, R, Rls, Rrs, LFE}},
    {kAudioChannelLayoutTag_DTS_7_0, "DTS 7.0", Order::counted, {Lc, C, Rc, L, R, Ls, Rs}},
    {kAudioChannelLayoutTag_DTS_7_1, "DTS 7.1", Order::counted, {Lc, C, Rc, L, R, Ls, Rs, LFE}},
    {kAudioChannelLayoutTag_DTS_8_0_A, "DTS 8.0 A", Order::counted, {Lc, Rc, L, R, Ls, Rs, Rls, Rrs}},
    {kAudioChannelLayoutTag_DTS_8_0_B, "DTS 8.0 B", Order::counted, {Lc, C, Rc, L, R, Ls, Cs, Rs}},
    {kAudioChannelLayoutTag_DTS_8_1_A, "DTS 8.1 A", Order::counted, {Lc, Rc, L, R, Ls, Rs, Rls, Rrs, LFE}},
    {kAudioChannelLayoutTag_DTS_8_1_B, "DTS 8.1 B", Order::counted, {Lc, C, Rc, L, R, Ls, Cs, Rs, LFE}},
    {kAudioChannelLayoutTag_DTS_6_1_D, "DTS 6.1 D", Order::counted, {C, L, R, Ls, Rs, LFE, Cs}},
    {kAudioChannelLayoutTag_AAC_7_1_B, "AAC 7.1 B", Order::counted, {C, L, R, Ls, Rs, Rls, Rrs, LFE}},
    {kAudioChannelLayoutTag_AAC_7_1_C, "AAC 7.1 C", Order::counted, {C, L, R, Ls, Rs, LFE, Vhl, Vhr}},
    {kAudioChannelLayoutTag_WAVE_4_0_B, "WAVE 4.0 B", Order::counted, {L, R, Rls, Rrs}},
    {kAudioChannelLayoutTag_WAVE_5_0_B, "WAVE 5.0 B", Order::counted, {L, R, C, Rls, Rrs}},
    {kAudioChannelLayoutTag_WAVE_5_1_B, "WAVE 5.1 B", Order::counted, {L, R, C, LFE, Rls, Rrs}},
    {kAudioChannelLayoutTag_WAVE_6_1, "WAVE 6.1", Order::counted, {L, R, C, LFE, Cs, Ls, Rs}},
    {kAudioChannelLayoutTag_WAVE_7_1, "WAVE 7.1", Order::counted, {L, R, C, LFE, Rls, Rrs, Ls, Rs}},
    {kAudioChannelLayoutTag_Atmos_7_1_4,
     "Atmos 7.1.4",
     Order::counted,
     {L, R, C, LFE, Ls, Rs, Rls, Rrs, Vhl, Vhr, Ltr, Rtr}},
    {kAudioChannelLayoutTag_Atmos_9_1_6,
     "Atmos 9.1.6",
     Order::counted,
     {L, R, C, LFE, Ls, Rs, Rls, Rrs, Lw, Rw, Vhl, Vhr, Ltm, Rtm, Ltr, Rtr}},
    {kAudioChannelLayoutTag_Atmos_5_1_2, "Atmos 5.1.2", Order::counted, {L, R, C, LFE, Ls, Rs, Ltm, Rtm}},
    {kAudioChannelLayoutTag_Atmos_5_1_4, "Atmos 5.1.4", Order::counted, {L, R, C, LFE, Ls, Rs, Vhl, Vhr, Ltr, Rtr}},
    {kAudioChannelLayoutTag_Atmos_7_1_2, "Atmos 7.1.2", Order::counted, {L, R, C, LFE, Ls, Rs, Rls, Rrs, Ltm, Rtm}},
    {kAudioChannelLayoutTag_Logic_4_0_C, "Logic 4.0 C", Order::counted, {L, R, Cs, C}},
    {kAudioChannelLayoutTag_Logic_6_0_B, "Logic 6.0 B", Order::counted, {L, R, Ls, Rs, Cs, C}},
    {kAudioChannelLayoutTag_Logic_6_1_B, "Logic 6.1 B", Order::counted, {L, R, Ls, Rs, Cs, C, LFE}},
    {kAudioChannelLayoutTag_Logic_6_1_D, "Logic 6.1 D", Order::counted, {L, C, R, Ls, Cs, Rs, LFE}},
    {kAudioChannelLayoutTag_Logic_7_1_B, "Logic 7.1 B", Order::counted, {L, R, Ls, Rs, Rls, Rrs, C, LFE}},
    {kAudioChannelLayoutTag_Logic_Atmos_7_1_4_B, "Logic Atmos 7.1.4 B", Order::unknown, {}},
    {kAudioChannelLayoutTag_Logic_Atmos_7_1_6, "Logic Atmos 7.1.6", Order::unknown, {}},
    {kAudioChannelLayoutTag_CICP_13, "CICP 13", Order::unknown, {}},
    {kAudioChannelLayoutTag_CICP_14, "CICP 14", Order::unknown, {}},
    {kAudioChannelLayoutTag_CICP_15, "CICP 15", Order::unknown, {}},
    {kAudioChannelLayoutTag_CICP_16, "CICP 16", Order::unknown, {}},
    {kAudioChannelLayoutTag_CICP_17, "CICP 17", Order::unknown, {}},
    {kAudioChannelLayoutTag_CICP_18, "CICP 18", Order::unknown, {}},
    {kAudioChannelLayoutTag_CICP_19, "CICP 19", Order::unknown, {}},
    {kAudioChannelLayoutTag_CICP_20, "CICP 20", Order::unknown, {}},
    // Vorbis channel orders: 5.0 and 5.1 put their surrounds at the rear.
    {kAudioChannelLayoutTag_Ogg_5_0, "Ogg 5.0", Order::counted, {L, C, R, Rls, Rrs}},
    {kAudioChannelLayoutTag_Ogg_5_1, "Ogg 5.1", Order::counted, {L, C, R, Rls, Rrs, LFE}},
    {kAudioChannelLayoutTag_Ogg_6_1, "Ogg 6.1", Order::counted, {L, C, R, Ls, Rs, Cs, LFE}},
    {kAudioChannelLayoutTag_Ogg_7_1, "Ogg 7.1", Order::counted, {L, C, R, Ls, Rs, Rls, Rrs, LFE}},
    {kAudioChannelLayoutTag_MPEG_5_0_E, "MPEG 5.0 E", Order::unknown, {}},
    {kAudioChannelLayoutTag_MPEG_5_1_E, "MPEG 5.1 E", Order::unknown, {}},
    {kAudioChannelLayoutTag_MPEG_6_1_B, "MPEG 6.1 B", Order::unknown, {}},
    {kAudioChannelLayoutTag_MPEG_7_1_D, "MPEG 7.1 D", Order::unknown, {}},
};

// Runs at compile time over every row. An ordered row whose tag claims more than 16 channels would
// make the label loops read past labels, and a row out of order would make the binary search in
// FindNamedLayout miss it.
constexpr bool TableIsSound() {
    for (std::size_t i = 0; i < std::size(kNamedLayouts); ++i) {
        if (kNamedLayouts[i].order != Order::unknown &&
            AudioChannelLayoutTag_GetNumberOfChannels(kNamedLayouts[i].tag) > kMaximumChannels)
            return false;
        // The test is strict, so two rows with the same tag fail as well; each tag has at most one
        // row.
        if (i > 0 && kNamedLayouts[i - 1].tag >= kNamedLayouts[i].tag)
            return false;
    }
    return true;
}
static_assert(TableIsSound(), "channel orders must fit their label arrays and tags stand in tag order");

// Pairs a label with the abbreviation that LayoutName prints in its full form.
struct ShortName {
    AudioChannelLabel label;
    const char *name;
};

// Searched front to back by ChannelShortName, so the first row for a label wins. Some
// abbreviations repeat: X and Y stand for both the ambisonic and the XY labels, so an abbreviation
// does not identify its label.
constexpr ShortName kShortNames[] = {
    {L, "L"},
    {R, "R"},
    {C, "C"},
    {LFE, "LFE"},
    {Ls, "Ls"},
    {Rs, "Rs"},
    {Lc, "Lc"},
    {Rc, "Rc"},
    {Cs, "Cs"},
    {Lsd, "Lsd"},
    {Rsd, "Rsd"},
    {Ts, "Ts"},
    {Vhl, "Vhl"},
    {Vhc, "Vhc"},
    {Vhr, "Vhr"},
    {kAudioChannelLabel_TopBackLeft, "Tbl"},
    {kAudioChannelLabel_TopBackCenter, "Tbc"},
    {kAudioChannelLabel_TopBackRight, "Tbr"},
    {Rls, "Rls"},
    {Rrs, "Rrs"},
    {Lw, "Lw"},
    {Rw, "Rw"},
    {kAudioChannelLabel_LFE2, "LFE2"},
    {Lt, "Lt"},
    {Rt, "Rt"},
    {kAudioChannelLabel_HearingImpaired, "HI"},
    {kAudioChannelLabel_Narration, "Narr"},
    {kAudioChannelLabel_Mono, "M"},
    {kAudioChannelLabel_DialogCentricMix, "DCM"},
    {kAudioChannelLabel_CenterSurroundDirect, "Csd"},
    {kAudioChannelLabel_Haptic, "Haptic"},
    {Ltm, "Ltm"},
    {Rtm, "Rtm"},
    {Ltr, "Ltr"},
    {kAudioChannelLabel_CenterTopRear, "Ctr"},
    {Rtr, "Rtr"},
    {kAudioChannelLabel_LeftSideSurround, "Lss"},
    {kAudioChannelLabel_RightSideSurround, "Rss"},
    {kAudioChannelLabel_LeftBottom, "Lb"},
    {kAudioChannelLabel_RightBottom, "Rb"},
    {kAudioChannelLabel_CenterBottom, "Cb"},
    {kAudioChannelLabel_LeftTopSurround, "Lts"},
    {kAudioChannelLabel_RightTopSurround, "Rts"},
    {kAudioChannelLabel_LFE3, "LFE3"},
    {kAudioChannelLabel_LeftBackSurround, "Lbs"},
    {kAudioChannelLabel_RightBackSurround, "Rbs"},
    {kAudioChannelLabel_LeftEdgeOfScreen, "Leos"},
    {kAudioChannelLabel_RightEdgeOfScreen, "Reos"},
    {kAudioChannelLabel_Ambisonic_W, "W"},
    {kAudioChannelLabel_Ambisonic_X, "X"},
    {kAudioChannelLabel_Ambisonic_Y, "Y"},
    {kAudioChannelLabel_Ambisonic_Z, "Z"},
    {kAudioChannelLabel_MS_Mid, "Mid"},
    {kAudioChannelLabel_MS_Side, "Side"},
    {kAudioChannelLabel_XY_X, "X"},
    {kAudioChannelLabel_XY_Y, "Y"},
    {kAudioChannelLabel_BinauralLeft, "Lbin"},
    {kAudioChannelLabel_BinauralRight, "Rbin"},
    {kAudioChannelLabel_HeadphonesLeft, "Lh"},
    {kAudioChannelLabel_HeadphonesRight, "Rh"},
    {kAudioChannelLabel_ClickTrack, "Click"},
    {kAudioChannelLabel_ForeignLanguage, "FL"},
};

// Bitmap speakers: bit k is the label kSpeakerLabels[k], 0 where the bit has no speaker.
constexpr AudioChannelLabel kSpeakerLabels[32] = {
    1,
    2,
    3,
    4,
    5,
    6,
    7,
    8,
    9,
    10,
    11,
    12,
    13,
    14,
    15,
    16,
    17,
    18,
    0,
    0,
    0,
    kAudioChannelLabel_LeftTopMiddle,
    0,
    kAudioChannelLabel_RightTopMiddle,
    kAudioChannelLabel_LeftTopRear,
    kAudioChannelLabel_CenterTopRear,
    kAudioChannelLabel_RightTopRear,
};

// Gives the bit a label occupies in a channel bitmap, which is its index in kSpeakerLabels. For
// example, LeftTopMiddle sits at index 21, so it maps to bit 21. A label with no slot gives
// nullopt.
std::optional<unsigned> SpeakerBit(AudioChannelLabel label) {
    // The mono layout plays from the centre speaker.
    if (label == kAudioChannelLabel_Mono)
        label = C;
    // Zero has to be refused here. The unused slots hold 0, so std::find would otherwise return
    // 18, the first empty slot, as if 0 were a speaker.
    if (label == 0)
        return std::nullopt;
    const auto *found = std::find(std::begin(kSpeakerLabels), std::end(kSpeakerLabels), label);
    if (found == std::end(kSpeakerLabels))
        return std::nullopt;
    return static_cast<unsigned>(found - std::begin(kSpeakerLabels));
}

// Binary search over the tag-sorted table, whose order TableIsSound guarantees. lower_bound stops
// at the first row not below tag, so the equality test rejects tags that fall between rows or past
// the end. The result points into the static table and is never owned by the caller.
const NamedLayout *FindNamedLayout(AudioChannelLayoutTag tag) {
    const auto *found =
        std::lower_bound(std::begin(kNamedLayouts), std::end(kNamedLayouts), tag,
                         [](const NamedLayout &entry, AudioChannelLayoutTag t) { return entry.tag < t; });
    return found != std::end(kNamedLayouts) && found->tag == tag ? found : nullptr;
}

// The entry of a tag whose channel order is known.
const NamedLayout *FindOrderedLayout(AudioChannelLayoutTag tag) {
    const NamedLayout *entry = FindNamedLayout(tag);
    // Rows with unknown order are filtered out, so callers can read labels up to the tag's channel
    // count without checking order again.
    return entry != nullptr && entry->order != Order::unknown ? entry : nullptr;
}

// Value-initialized, so flags and coordinates are zero and only the label is set. ChannelsAreEqual
// reads those fields only for UseCoordinates labels.
AudioChannelDescription DescriptionOf(AudioChannelLabel label) {
    AudioChannelDescription description{};
    description.mChannelLabel = label;
    return description;
}

// Plain labels match by label alone. A channel placed by coordinates must also match in its flags
// and in all three coordinates, compared exactly as floats.
bool ChannelsAreEqual(const AudioChannelDescription &a, const AudioChannelDescription &b) {
    if (a.mChannelLabel != b.mChannelLabel)
        return false;
    if (a.mChannelLabel != kAudioChannelLabel_UseCoordinates)
        return true;
    return a.mChannelFlags == b.mChannelFlags && a.mCoordinates[0] == b.mCoordinates[0] &&
           a.mCoordinates[1] == b.mCoordinates[1] && a.mCoordinates[2] == b.mCoordinates[2];
}

// The mono layout's one channel, for a lone centre channel too.
std::vector<AudioChannelDescription> Normalized(std::vector<AudioChannelDescription> channels) {
    // Only a one-channel list is rewritten, so C inside a larger layout keeps its label. For
    // example, {C} becomes {Mono} and then matches the Mono row in TagForChannels. The vector is
    // taken by value, so the caller's list is untouched.
    if (channels.size() == 1 && channels[0].mChannelLabel == C)
        channels[0] = DescriptionOf(kAudioChannelLabel_Mono);
    return channels;
}

// Named rows print their table name; counted rows print main.lfe, plus .height when there are
// height channels, all computed from the labels. For Atmos 7.1.4 the twelve labels give 7 main, 1
// LFE and 4 height (Vhl, Vhr, Ltr, Rtr), so the result is 7.1.4; MPEG 5.1 A gives 5.1. Because the
// count comes from the labels, it can differ from the tag's name: E-AC-3 6.1 B prints 5.1.1, since
// Ts counts as height.
std::string SimpleNameOf(const NamedLayout &entry) {
    if (entry.order == Order::named)
        return entry.name;
    unsigned main = 0;
    unsigned lfe = 0;
    unsigned height = 0;
    // Only the first count labels are read; the rest of the array is zero padding.
    for (UInt32 i = 0; i < AudioChannelLayoutTag_GetNumberOfChannels(entry.tag); ++i) {
        switch (entry.labels[i]) {
        case LFE: ++lfe; break;
        case Ts:
        case Vhl:
        case Vhc:
        case Vhr:
        case Ltm:
        case Rtm:
        case Ltr:
        case Rtr: ++height; break;
        // Every other label, including Cs, Lc, Lw and Rls, counts toward the main figure.
        default: ++main;
        }
    }
    std::string name = std::to_string(main) + "." + std::to_string(lfe);
    if (height > 0)
        name += "." + std::to_string(height);
    return name;
}

} // namespace

// Expands a tag into explicit channels. A DiscreteInOrder tag becomes Discrete_0, Discrete_1 and
// so on up to the count held in the tag, and an ordered row copies its labels. Any other tag gives
// nullopt, including rows with unknown order and tags with no row.
std::optional<std::vector<AudioChannelDescription>> ChannelsOfTag(AudioChannelLayoutTag tag) {
    // The count is read from the tag itself, so it is available for discrete tags, which have no
    // table row.
    const UInt32 count = AudioChannelLayoutTag_GetNumberOfChannels(tag);
    // The high 16 bits choose the layout and the low 16 bits hold the count, so DiscreteInOrder |
    // 3 expands to three channels with indices 0, 1 and 2.
    if ((tag & 0xFFFF0000U) == kAudioChannelLayoutTag_DiscreteInOrder) {
        std::vector<AudioChannelDescription> channels;
        channels.reserve(count);
        for (UInt32 i = 0; i < count; ++i)
            channels.push_back(DescriptionOf(kAudioChannelLabel_Discrete_0 | i));
        return channels;
    }
    const NamedLayout *entry = FindOrderedLayout(tag);
    if (entry == nullptr)
        return std::nullopt;
    std::vector<AudioChannelDescription> channels;
    // Copies exactly count labels; TableIsSound keeps that count within the 16-slot array.
    for (UInt32 i = 0; i < count; ++i)
        channels.push_back(DescriptionOf(entry->labels[i]));
    return channels;
}

// Turns any layout into a channel list. Descriptions are copied as given, a bitmap is read bit by
// bit, and every other tag goes to ChannelsOfTag. A bitmap with a set bit that has no speaker
// gives nullopt for the whole layout, rather than dropping that bit.
std::optional<std::vector<AudioChannelDescription>> ChannelsOfLayout(const AudioChannelLayout &layout) {
    switch (layout.mChannelLayoutTag) {
    case kAudioChannelLayoutTag_UseChannelDescriptions: {
        const AudioChannelDescription *descriptions = layout.mChannelDescriptions;
        // mNumberChannelDescriptions is taken as the length of the descriptions array; a count of
        // zero gives an empty list, not nullopt.
        return std::vector<AudioChannelDescription>(descriptions, descriptions + layout.mNumberChannelDescriptions);
    }
    case kAudioChannelLayoutTag_UseChannelBitmap: {
        std::vector<AudioChannelDescription> channels;
        // Bits are visited from 0 upward, so the list always comes out in bitmap order, which is
        // the order BitmapForChannels requires.
        for (unsigned bit = 0; bit < 32; ++bit) {
            if ((layout.mChannelBitmap & (1U << bit)) == 0)
                continue;
            if (kSpeakerLabels[bit] == 0)
                return std::nullopt;
            channels.push_back(DescriptionOf(kSpeakerLabels[bit]));
        }
        return channels;
    }
    // This also covers DiscreteInOrder tags, because ChannelsOfTag checks for those first.
    default: return ChannelsOfTag(layout.mChannelLayoutTag);
    }
}

// Finds a tag for exactly this channel order. A run Discrete_0, Discrete_1, and so on becomes
// DiscreteInOrder with the count; otherwise the result is the first ordered row whose labels match
// in sequence. Only labels are compared, so flags and coordinates play no part.
std::optional<AudioChannelLayoutTag> TagForChannels(std::span<const AudioChannelDescription> channels) {
    // The count has to fit in the tag's low 16 bits, so 65536 or more channels have no tag; an
    // empty list has none either.
    if (channels.empty() || channels.size() > 0xFFFF)
        return std::nullopt;
    const auto normalized = Normalized({channels.begin(), channels.end()});
    const auto count = static_cast<UInt32>(normalized.size());
    const bool discreteInOrder =
        std::all_of(normalized.begin(), normalized.end(), [&](const AudioChannelDescription &d) {
            // &d - normalized.data() is the element's index. This holds because all_of passes
            // references to the vector's own elements.
            return d.mChannelLabel == (kAudioChannelLabel_Discrete_0 | static_cast<UInt32>(&d - normalized.data()));
        });
    if (discreteInOrder)
        return kAudioChannelLayoutTag_DiscreteInOrder | count;
    // Walking in tag order makes the lowest tag win. {L, R, Ls, Rs} matches Quadraphonic before
    // ITU 2.2, which lists the same order.
    for (const NamedLayout &entry : kNamedLayouts) {
        if (entry.order == Order::unknown || AudioChannelLayoutTag_GetNumberOfChannels(entry.tag) != count)
            continue;
        // The count check above guarantees that this reads exactly count labels from the row, all
        // within its channel order.
        if (std::equal(
                normalized.begin(), normalized.end(), entry.labels.begin(),
                [](const AudioChannelDescription &d, AudioChannelLabel label) { return d.mChannelLabel == label; }))
            return entry.tag;
    }
    return std::nullopt;
}

std::optional<AudioChannelBitmap> BitmapForTag(AudioChannelLayoutTag tag) {
    const auto channels = ChannelsOfTag(tag);
    if (!channels)
        return std::nullopt;
    // The tag's channel order must itself rise in bit order, or the conversion gives nullopt.
    return BitmapForChannels(*channels);
}

// A bitmap records only which speakers exist, not their order, so the channels must appear in
// strictly rising bit order. Labels at kSpeakerLabels indices 0, 1 and 2 give 0x7; the same labels
// in order 2, 0, 1 fail at the second channel, and a repeated channel fails the same test. Mono
// takes the centre bit through SpeakerBit.
std::optional<AudioChannelBitmap> BitmapForChannels(std::span<const AudioChannelDescription> channels) {
    AudioChannelBitmap bitmap = 0;
    // Starting at -1 lets bit 0 pass as the first channel.
    int previousBit = -1;
    for (const AudioChannelDescription &channel : channels) {
        const auto bit = SpeakerBit(channel.mChannelLabel);
        if (!bit || static_cast<int>(*bit) <= previousBit)
            return std::nullopt;
        bitmap |= 1U << *bit;
        previousBit = static_cast<int>(*bit);
    }
    // An empty span gives bitmap 0 rather than nullopt.
    return bitmap;
}

// Two layouts are equivalent when their normalized channel lists match element by element,
// whatever form each is written in. For example, a Stereo tag equals a description list {L, R},
// and a Mono tag equals a list holding only C. Both ends are passed to std::equal, so lists of
// different lengths are never equivalent.
bool LayoutsAreEquivalent(const AudioChannelLayout &a, const AudioChannelLayout &b) {
    const auto channelsA = ChannelsOfLayout(a);
    const auto channelsB = ChannelsOfLayout(b);
    if (channelsA && channelsB) {
        const auto normalizedA = Normalized(*channelsA);
        const auto normalizedB = Normalized(*channelsB);
        return std::equal(normalizedA.begin(), normalizedA.end(), normalizedB.begin(), normalizedB.end(),
                          ChannelsAreEqual);
    }
    // Without a channel order only the tag itself can say they are the same.
    return !channelsA && !channelsB && a.mChannelLayoutTag == b.mChannelLayoutTag &&
           a.mChannelLayoutTag != kAudioChannelLayoutTag_UseChannelBitmap;
}

// Names a layout through its table row. Description and bitmap layouts are first matched to a tag
// with TagForChannels; then the row is formatted. With simple set, only the name is returned, such
// as 5.1 for MPEG 5.1 A. Otherwise the row's labels follow in parentheses, such as "5.1 (L R C LFE
// Ls Rs)" or "Stereo (L R)".
std::optional<std::string> LayoutName(const AudioChannelLayout &layout, bool simple) {
    // Held as an optional so that a failed channel match below can clear it.
    std::optional<AudioChannelLayoutTag> tag = layout.mChannelLayoutTag;
    if (*tag == kAudioChannelLayoutTag_UseChannelDescriptions || *tag == kAudioChannelLayoutTag_UseChannelBitmap) {
        const auto channels = ChannelsOfLayout(layout);
        tag = channels ? TagForChannels(*channels) : std::nullopt;
    }
    // Only rows with a channel order are named. Pentagonal gives nullopt here even though
    // LayoutTagName knows it, and so does any DiscreteInOrder tag, since those have no row.
    const NamedLayout *entry = tag ? FindOrderedLayout(*tag) : nullptr;
    if (entry == nullptr)
        return std::nullopt;
    std::string name = SimpleNameOf(*entry);
    if (simple)
        return name;
    name += " (";
    for (UInt32 i = 0; i < AudioChannelLayoutTag_GetNumberOfChannels(entry->tag); ++i) {
        if (i > 0)
            name += " ";
        // The row's labels are printed, not the caller's descriptions; a label with no
        // abbreviation prints as ?.
        name += ChannelShortName(entry->labels[i]).value_or("?");
    }
    return name + ")";
}

// Unlike LayoutName, this accepts every row, including rows with unknown order, and returns the
// table name as written.
std::optional<std::string> LayoutTagName(AudioChannelLayoutTag tag) {
    const NamedLayout *entry = FindNamedLayout(tag);
    if (entry == nullptr)
        return std::nullopt;
    return entry->name;
}

// The table comes first. A label not listed falls back on its high 16 bits: 1 gives D followed by
// the low 16 bits, so 0x10003 prints D3, and 2 gives ACN followed by the low bits. Any other label
// gives nullopt.
std::optional<std::string> ChannelShortName(AudioChannelLabel label) {
    for (const ShortName &entry : kShortNames) {
        if (entry.label == label)
            return entry.name;
    }
    if ((label >> 16) == 1)
        return "D" + std::to_string(label & 0xFFFFU);
    if ((label >> 16) == 2)
        return "ACN" + std::to_string(label & 0xFFFFU);
    return std::nullopt;
}

} // namespace audiotoolbox
