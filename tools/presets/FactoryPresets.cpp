#include "tools/presets/FactoryPresets.h"

namespace obx::presets
{
// Microphone choices: 0 Dynamic SM57, 1 Cond C414, 2 Ribbon M160, 3 Dynamic M421.
// Input modes: 0 Stereo, 1 Left, 2 Right, 3 Mono.
// The amplifier's gain morphs from silence through its four captures: about 2 is clean, 5 to 6
// crunch, 8 and up saturated; the red channel is the hotter model set. Knobs near 5 are neutral.
const std::vector<FactoryPreset>& factoryPresets()
{
    static const std::vector<FactoryPreset> presets {
        // Vintage rock rhythm: the clean channel pushed to the edge of break-up, mids forward,
        // a 57 on the cone edge and a ribbon further back, a short room.
        { 19, "Aegis_of_Ages", "Aegis of Ages", "{691D844E-1718-4CF7-AB1F-B6929F6EB0C6}",
            { { "amp_gain", 5.5 }, { "amp_bass", 5.5 }, { "amp_middle", 6.5 }, { "amp_treble", 5.5 },
                { "amp_presence", 5.5 }, { "amp_master", 6 }, { "amp_level", -1.5 }, { "cab_mic1", 0 },
                { "cab_position1", 40 }, { "cab_mic1_distance", 10 }, { "cab_mic2", 2 }, { "cab_position2", 55 },
                { "cab_distance2", 40 }, { "cab_level2", 45 }, { "cab_hicut1", 9000 }, { "cab_hicut2", 9000 },
                { "reverb_on", 1 }, { "reverb_time", 2.5 }, { "reverb_drywet", 2 } } },

        // Tight, percussive modern rhythm: red channel, a clean treble boost in front, a firm
        // gate, scooped just a little, both dynamics close on the cone.
        { 20, "Arcane_Bolt", "Arcane Bolt", "{5227207E-ABCD-1CE3-366B-1681AF733727}",
            { { "ngate_on", 1 }, { "ngate_sens", 6.5 }, { "boost_on", 1 }, { "boost_level", 6 }, { "amp_red", 1 },
                { "amp_gain", 7 }, { "amp_bass", 5.5 }, { "amp_middle", 4.5 }, { "amp_treble", 6 },
                { "amp_presence", 6 }, { "amp_master", 6 }, { "amp_level", -5 }, { "cab_mic1", 0 },
                { "cab_position1", 30 }, { "cab_mic1_distance", 5 }, { "cab_mic2", 3 }, { "cab_position2", 40 },
                { "cab_distance2", 10 }, { "cab_lowcut1", 90 }, { "cab_lowcut2", 90 }, { "cab_hicut1", 10000 },
                { "cab_hicut2", 10000 } } },

        // Fast, fluid shred lead: red channel with the overdrive as a clean boost, mids up for
        // sustain, a bright hall a little behind the notes.
        { 21, "Chain_Lightning", "Chain Lightning", "{49B660DE-D35A-5555-A69B-FE6687FE342E}",
            { { "ngate_on", 1 }, { "ngate_sens", 5.5 }, { "odrv_on", 1 }, { "odrv_drive", 1 }, { "odrv_tone", 7 },
                { "odrv_level", 8 }, { "amp_red", 1 }, { "amp_gain", 8.5 }, { "amp_middle", 6.5 }, { "amp_treble", 6 },
                { "amp_presence", 6.5 }, { "amp_master", 6.5 }, { "amp_level", -6 }, { "cab_mic1", 0 },
                { "cab_position1", 35 }, { "cab_mic2", 1 }, { "cab_distance2", 30 }, { "reverb_on", 1 },
                { "reverb_hall", 1 }, { "reverb_time", 4.5 }, { "reverb_pre_delay", 3 }, { "reverb_drywet", 2.5 } } },

        // Heavy, thick high-gain rhythm: deep low end, carved mids, a hard gate, an SM57 and an
        // M421 close in, no reverb.
        { 22, "Dragon_Scale", "Dragon Scale", "{969738CD-F5FA-AA56-5B8E-2FF15F758564}",
            { { "ngate_on", 1 }, { "ngate_sens", 7 }, { "boost_on", 1 }, { "boost_level", 5.5 }, { "amp_red", 1 },
                { "amp_gain", 8 }, { "amp_bass", 7 }, { "amp_middle", 3.5 }, { "amp_treble", 6.5 },
                { "amp_presence", 6 }, { "amp_master", 7 }, { "amp_level", -6 }, { "cab_mic1", 0 },
                { "cab_position1", 45 }, { "cab_mic1_distance", 5 }, { "cab_mic2", 3 }, { "cab_position2", 60 },
                { "cab_distance2", 8 }, { "cab_lowcut1", 70 }, { "cab_lowcut2", 70 }, { "cab_hicut1", 8500 },
                { "cab_hicut2", 8500 } } },

        // Crushing doom: the overdrive dark and hot into a saturated red channel, bass up,
        // treble down, a ribbon for weight and a slow, dark hall behind it.
        { 23, "Dread_Emperor", "Dread Emperor", "{A868306D-90AF-4733-C017-7725AA8C6AE5}",
            { { "ngate_on", 1 }, { "ngate_sens", 6 }, { "odrv_on", 1 }, { "odrv_drive", 6 }, { "odrv_tone", 3 },
                { "odrv_level", 7 }, { "amp_red", 1 }, { "amp_gain", 9 }, { "amp_bass", 8 }, { "amp_middle", 4 },
                { "amp_treble", 4 }, { "amp_presence", 4 }, { "amp_master", 8 }, { "amp_level", -8 }, { "cab_mic1", 2 },
                { "cab_position1", 55 }, { "cab_mic1_distance", 20 }, { "cab_mic2", 0 }, { "cab_position2", 45 },
                { "cab_distance2", 5 }, { "cab_lowcut1", 40 }, { "cab_lowcut2", 60 }, { "cab_hicut1", 6000 },
                { "cab_hicut2", 7000 }, { "reverb_on", 1 }, { "reverb_hall", 1 }, { "reverb_time", 7 },
                { "reverb_hi_damp", 6 }, { "reverb_drywet", 2 } } },

        // Ambient clean: a glassy clean amp, slow wide chorus, the right microphone 18 ms late
        // for width, a long hall with pre-delay.
        { 24, "Echo_of_the_Future", "Echo of the Future", "{A401E3DC-F036-5C3B-728C-6C46D76A0B70}",
            { { "amp_gain", 2.5 }, { "amp_bass", 4.5 }, { "amp_treble", 6.5 }, { "amp_presence", 6 },
                { "amp_level", 3 }, { "cab_mic1", 1 }, { "cab_position1", 40 }, { "cab_mic1_distance", 35 },
                { "cab_pan1", 10 }, { "cab_mic2", 1 }, { "cab_position2", 60 }, { "cab_distance2", 45 },
                { "cab_pan2", 90 }, { "cab_delay2", 18 }, { "chorus_on", 1 }, { "chorus_speed", 1.2 },
                { "chorus_depth", 5.5 }, { "chorus_drywet", 4.5 }, { "reverb_on", 1 }, { "reverb_hall", 1 },
                { "reverb_time", 8.5 }, { "reverb_pre_delay", 6 }, { "reverb_low_damp", 5.5 },
                { "reverb_drywet", 5.5 } } },

        // Hot, gritty lead: red channel lit by both pedals, presence up, a 57 and a ribbon.
        { 25, "Fireball", "Fireball", "{E8517AA2-A3E4-8981-436F-3C5F07B1CF4B}",
            { { "ngate_on", 1 }, { "ngate_sens", 5 }, { "odrv_on", 1 }, { "odrv_drive", 0 }, { "odrv_tone", 5.1 },
                { "odrv_level", 6.5 }, { "boost_on", 1 }, { "boost_level", 6.9 }, { "amp_red", 1 }, { "amp_gain", 2 },
                { "amp_presence", 7 }, { "amp_master", 7.5 }, { "cab_mic1", 0 }, { "cab_position1", 36 },
                { "cab_mic1_distance", 8 }, { "cab_level1", 55 }, { "cab_mic2", 2 }, { "cab_position2", 35 },
                { "cab_distance2", 31 }, { "cab_level2", 55 }, { "cab_makeup", 2.4 } } },

        // Eerie, dark lead: a moderate red channel with the treble rolled off, a slow, deep
        // chorus and a long, dark hall.
        { 26, "Lichs_Phylactery", "Lich's Phylactery", "{09D96975-179D-B32A-3A11-392F57CD50E2}",
            { { "ngate_on", 1 }, { "ngate_sens", 4 }, { "amp_red", 1 }, { "amp_gain", 6 }, { "amp_bass", 6 },
                { "amp_middle", 5.5 }, { "amp_treble", 3.5 }, { "amp_presence", 3.5 }, { "amp_level", -3 },
                { "cab_mic1", 2 }, { "cab_position1", 60 }, { "cab_mic2", 0 }, { "cab_distance2", 15 },
                { "cab_hicut1", 5500 }, { "cab_hicut2", 6500 }, { "chorus_on", 1 }, { "chorus_speed", 0.6 },
                { "chorus_depth", 7 }, { "chorus_center", 5 }, { "chorus_drywet", 4 }, { "reverb_on", 1 },
                { "reverb_hall", 1 }, { "reverb_time", 8 }, { "reverb_hi_damp", 7 }, { "reverb_pre_delay", 2 },
                { "reverb_drywet", 4 } } },

        // Shimmering clean: bright and open, two condensers panned wide, light chorus, a hall.
        { 27, "Liquid_Starlight", "Liquid Starlight", "{A3766B83-7AAB-18B3-1064-7E2569137802}",
            { { "amp_gain", 2 }, { "amp_bass", 4.5 }, { "amp_middle", 4.5 }, { "amp_treble", 7 },
                { "amp_presence", 6.5 }, { "amp_master", 4 }, { "amp_level", 4 }, { "cab_mic1", 1 },
                { "cab_position1", 30 }, { "cab_mic1_distance", 25 }, { "cab_pan1", 5 }, { "cab_mic2", 1 },
                { "cab_position2", 65 }, { "cab_distance2", 30 }, { "cab_pan2", 95 }, { "cab_hicut1", 16000 },
                { "cab_hicut2", 16000 }, { "chorus_on", 1 }, { "chorus_speed", 2.5 }, { "chorus_depth", 3.5 },
                { "chorus_drywet", 3.5 }, { "reverb_on", 1 }, { "reverb_hall", 1 }, { "reverb_time", 6 },
                { "reverb_hi_damp", 1.5 }, { "reverb_drywet", 4 } } },

        // Moody low gain: a dark, round clean channel just breaking up, a ribbon off-axis,
        // a dim room.
        { 28, "Lunar_Eclipse", "Lunar Eclipse", "{795419E8-5797-9A33-3697-20078359A225}",
            { { "amp_gain", 3.5 }, { "amp_bass", 6 }, { "amp_middle", 5 }, { "amp_treble", 3.5 }, { "amp_presence", 3 },
                { "amp_level", 2 }, { "cab_mic1", 2 }, { "cab_position1", 65 }, { "cab_mic1_distance", 25 },
                { "cab_mic2", 3 }, { "cab_position2", 55 }, { "cab_distance2", 20 }, { "cab_level2", 40 },
                { "cab_hicut1", 6000 }, { "cab_hicut2", 6000 }, { "reverb_on", 1 }, { "reverb_time", 4 },
                { "reverb_hi_damp", 6 }, { "reverb_drywet", 3 } } },

        // Lush, chorus-drenched clean: deep and wide chorus, a warm room.
        { 29, "Magic_Shroud", "Magic Shroud", "{30E34012-3F88-3703-C060-1E26109DE534}",
            { { "amp_gain", 2.5 }, { "amp_bass", 5.5 }, { "amp_treble", 6 }, { "amp_level", 3 }, { "cab_mic1", 0 },
                { "cab_position1", 40 }, { "cab_mic2", 1 }, { "cab_distance2", 35 }, { "cab_pan1", 15 },
                { "cab_pan2", 85 }, { "chorus_on", 1 }, { "chorus_speed", 2.2 }, { "chorus_depth", 6.5 },
                { "chorus_center", 4 }, { "chorus_drywet", 6 }, { "reverb_on", 1 }, { "reverb_time", 5 },
                { "reverb_drywet", 3 } } },

        // Mellow jazz clean: warm and soft, bass up and treble down, a ribbon and a distant
        // condenser, a small room.
        { 30, "Moonshadow", "Moonshadow", "{C461159D-7852-7C16-FBEC-6FF201A7D5E1}",
            { { "amp_gain", 1.8 }, { "amp_bass", 6.5 }, { "amp_middle", 5.5 }, { "amp_treble", 3.5 },
                { "amp_presence", 3 }, { "amp_master", 4 }, { "amp_level", 5 }, { "cab_mic1", 2 },
                { "cab_position1", 55 }, { "cab_mic1_distance", 20 }, { "cab_mic2", 1 }, { "cab_position2", 50 },
                { "cab_distance2", 60 }, { "cab_level2", 40 }, { "cab_hicut1", 7000 }, { "cab_hicut2", 7000 },
                { "reverb_on", 1 }, { "reverb_time", 3 }, { "reverb_hi_damp", 5 }, { "reverb_drywet", 2.5 } } },

        // Warm, rich crunch: the clean channel well into break-up with a touch of booster,
        // fat mids, a 57 and a 414 blended, a small room.
        { 31, "Obsidian_Hearth", "Obsidian Hearth", "{86F640BA-5438-6204-3CD2-9EDA36535E2A}",
            { { "ngate_on", 1 }, { "ngate_sens", 3 }, { "boost_on", 1 }, { "boost_level", 4.5 }, { "amp_gain", 6.5 },
                { "amp_bass", 6 }, { "amp_middle", 6 }, { "amp_treble", 5 }, { "amp_master", 6.5 }, { "amp_level", -2 },
                { "cab_mic1", 0 }, { "cab_position1", 45 }, { "cab_mic2", 1 }, { "cab_distance2", 25 },
                { "reverb_on", 1 }, { "reverb_time", 3 }, { "reverb_drywet", 2 } } },

        // Gothic crunch: dark middle-heavy drive, a slow chorus, a cathedral of a hall.
        { 32, "Occult_Chant", "Occult Chant", "{4C55EAB2-A46A-3025-B937-4DCF54CF89B4}",
            { { "ngate_on", 1 }, { "ngate_sens", 4.5 }, { "amp_gain", 6 }, { "amp_bass", 5.5 }, { "amp_middle", 7 },
                { "amp_treble", 4 }, { "amp_presence", 4 }, { "amp_level", -2 }, { "cab_mic1", 3 },
                { "cab_position1", 50 }, { "cab_mic2", 2 }, { "cab_distance2", 35 }, { "cab_hicut1", 7500 },
                { "cab_hicut2", 7500 }, { "chorus_on", 1 }, { "chorus_speed", 0.8 }, { "chorus_depth", 4.5 },
                { "chorus_drywet", 3 }, { "reverb_on", 1 }, { "reverb_hall", 1 }, { "reverb_time", 9 },
                { "reverb_pre_delay", 4 }, { "reverb_hi_damp", 5 }, { "reverb_drywet", 4.5 } } },

        // Shape-shifter: the stereo input kept apart, the right microphone phase-flipped and
        // 7 ms late for a hollow, moving comb, a quick shallow chorus over a fuzzy overdrive.
        { 33, "Polymorph", "Polymorph", "{BECFBAE1-A2C6-32DE-0A18-07CE294B0A86}",
            { { "in_mode", 0 }, { "odrv_on", 1 }, { "odrv_drive", 8 }, { "odrv_tone", 6 }, { "odrv_level", 5.5 },
                { "amp_gain", 4.5 }, { "amp_middle", 3.5 }, { "amp_treble", 6.5 }, { "amp_level", -1 },
                { "cab_mic1", 3 }, { "cab_pan1", 0 }, { "cab_mic2", 1 }, { "cab_pan2", 100 }, { "cab_phase2", 1 },
                { "cab_delay2", 7 }, { "chorus_on", 1 }, { "chorus_speed", 6 }, { "chorus_depth", 2.5 },
                { "chorus_center", 2 }, { "chorus_drywet", 5 } } },

        // Classic hard-rock lead and rhythm: red channel at moderate gain, the overdrive as a
        // mid-heavy boost, presence up, a short room.
        { 34, "Rune_of_Power", "Rune of Power", "{B255463D-04C8-59FB-2D07-490D79977EFB}",
            { { "ngate_on", 1 }, { "ngate_sens", 4.5 }, { "odrv_on", 1 }, { "odrv_drive", 2 }, { "odrv_tone", 4.5 },
                { "odrv_level", 7.5 }, { "amp_red", 1 }, { "amp_gain", 6.5 }, { "amp_bass", 5.5 }, { "amp_middle", 7 },
                { "amp_treble", 5.5 }, { "amp_presence", 6 }, { "amp_master", 7 }, { "amp_level", -4 },
                { "cab_mic1", 0 }, { "cab_position1", 38 }, { "cab_mic2", 3 }, { "cab_distance2", 15 },
                { "reverb_on", 1 }, { "reverb_time", 3.5 }, { "reverb_drywet", 2.5 } } },

        // Singing, vocal lead: a lot of sustain from the red channel, mids forward, a soft
        // overdrive, a light chorus and a long, bright hall.
        { 35, "Sirens_Tear", "Siren's Tear", "{C936A1F6-219C-A696-3535-5ACF5E654E40}",
            { { "ngate_on", 1 }, { "ngate_sens", 4 }, { "odrv_on", 1 }, { "odrv_drive", 3 }, { "odrv_tone", 5.5 },
                { "odrv_level", 7 }, { "amp_red", 1 }, { "amp_gain", 7.5 }, { "amp_middle", 7 }, { "amp_treble", 5.5 },
                { "amp_presence", 6.5 }, { "amp_master", 6 }, { "amp_level", -5 }, { "cab_mic1", 0 },
                { "cab_position1", 42 }, { "cab_mic2", 2 }, { "cab_distance2", 30 }, { "chorus_on", 1 },
                { "chorus_speed", 1.5 }, { "chorus_depth", 2.5 }, { "chorus_drywet", 2.5 }, { "reverb_on", 1 },
                { "reverb_hall", 1 }, { "reverb_time", 6.5 }, { "reverb_pre_delay", 5 }, { "reverb_hi_damp", 2 },
                { "reverb_drywet", 3.5 } } },

        // Bright, aggressive fuzz-crunch: a hard-driven, open overdrive and a treble boost into
        // the clean channel, treble and presence up, two dynamics on the cap.
        { 36, "Solar_Flare", "Solar Flare", "{26F59BAA-6C86-F657-7403-270078C8A57F}",
            { { "ngate_on", 1 }, { "ngate_sens", 5 }, { "odrv_on", 1 }, { "odrv_drive", 8.5 }, { "odrv_tone", 8 },
                { "odrv_level", 6 }, { "boost_on", 1 }, { "boost_level", 7 }, { "amp_gain", 6 }, { "amp_bass", 4.5 },
                { "amp_middle", 5.5 }, { "amp_treble", 7 }, { "amp_presence", 7 }, { "amp_level", -4 },
                { "cab_mic1", 0 }, { "cab_position1", 20 }, { "cab_mic1_distance", 5 }, { "cab_mic2", 3 },
                { "cab_position2", 25 }, { "cab_distance2", 10 } } },

        // Slap-back crunch: the right microphone 90 ms late and panned hard against the left,
        // so every note answers itself, over a mild crunch and a small room.
        { 37, "Temporal_Paradox", "Temporal Paradox", "{DF73EF84-33D4-3EE9-1C39-12458EAB0624}",
            { { "amp_gain", 5 }, { "amp_middle", 5.5 }, { "amp_treble", 5.5 }, { "amp_level", -1 }, { "cab_mic1", 0 },
                { "cab_pan1", 0 }, { "cab_level1", 55 }, { "cab_mic2", 1 }, { "cab_pan2", 100 }, { "cab_level2", 40 },
                { "cab_delay2", 90 }, { "cab_hicut2", 8000 }, { "reverb_on", 1 }, { "reverb_time", 3 },
                { "reverb_drywet", 2 } } },

        // Otherworldly clean: hollow scooped bass, a nasal mid peak, ribbons far from the
        // speaker, a watery chorus and a wide hall.
        { 38, "Qelvar", "Qel-var", "{36D0C2B1-BFE4-9AC4-5233-1DF786DC3D44}",
            { { "amp_gain", 3 }, { "amp_bass", 3 }, { "amp_middle", 8 }, { "amp_treble", 5.5 }, { "amp_presence", 5.5 },
                { "amp_level", 1.5 }, { "cab_mic1", 2 }, { "cab_position1", 30 }, { "cab_mic1_distance", 50 },
                { "cab_pan1", 10 }, { "cab_mic2", 2 }, { "cab_position2", 70 }, { "cab_distance2", 60 },
                { "cab_pan2", 90 }, { "cab_lowcut1", 120 }, { "cab_lowcut2", 120 }, { "chorus_on", 1 },
                { "chorus_speed", 3.5 }, { "chorus_depth", 5 }, { "chorus_center", 6 }, { "chorus_drywet", 4 },
                { "reverb_on", 1 }, { "reverb_hall", 1 }, { "reverb_time", 7 }, { "reverb_pre_delay", 8 },
                { "reverb_drywet", 4 } } },
    };
    return presets;
}
}
