/*
 * Plays short generated files through the file nodes and compares the output with what was
 * written. Each test has its own rig, which supplies the content folder, the node context and the
 * package. The usual path is to write a file, load it by parameter, adjust start, loop and fades,
 * and then run blocks; the fades have to be off wherever exact samples are expected. Further tests
 * cover how file names are resolved and the state a node is left in when a load fails.
 */
#include "SoundNodeRig.hpp"
#include "kestrane/core/Exceptions.hpp"
#include "kestrane/nodes/sources/FAudioNodeOgg.hpp"
#include "kestrane/nodes/sources/FAudioNodeWav.hpp"
#include "kestrane/nodes/support/NodeParameterNames.hpp"
#include "kestrane/testing/SignalMeasurement.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>

using namespace kestrane::core::nodes;
using kestrane::dsp::testing::dominantFrequency;
namespace exceptions = kestrane::exceptions;

namespace sound_file_nodes_test {

std::vector<float> ramp(std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Values run from 1 / (count + 1) to count / (count + 1), so no two samples are alike and
        // none is 0. A sample identifies its place in the file and cannot be mistaken for silence.
        samples[i] = static_cast<float>(i + 1) / static_cast<float>(count + 1);
    }
    return samples;
}

// A node with the file loaded and both fades off, so that the output is the file's samples.
std::unique_ptr<FAudioNodeWav> plainNode(SoundNodeRig& rig, const std::string& name) {
    auto node = std::make_unique<FAudioNodeWav>(rig.context());
    node->setParameterEx(FAudioNodeWav::fileId, name, rig.contentFolderUtf8());
    // With the default fades of 2 ms the samples at both ends of the file would be scaled.
    node->setParameter(FAudioNodeWav::fadeInTimeId, 0.0f);
    node->setParameter(FAudioNodeWav::fadeOutTimeId, 0.0f);
    return node;
}

TEST(SoundFileNode, OneShotPlaysTheFileOnceThenSilence) {
    SoundNodeRig rig;
    const std::vector<float> file = ramp(300);
    rig.write("ramp.wav", 1, file);
    auto node = plainNode(rig, "ramp.wav");
    node->setParameter(FAudioNodeWav::loopId, 0.0f);

    // Two blocks of 256 frames hold 0.9 before the node runs. The file fills 300 of the 512 frames
    // and the other 212 must become 0, not stay 0.9: a finished file silences the block, while a
    // node without a file lets it through.
    const std::vector<float> output = runMono(*node, 2, 256, 0.9f);
    for (std::size_t i = 0; i < file.size(); ++i) {
        ASSERT_FLOAT_EQ(output[i], file[i]) << i;
    }
    for (std::size_t i = file.size(); i < output.size(); ++i) {
        ASSERT_EQ(output[i], 0.0f) << i;
    }
    EXPECT_EQ(node->getPosition(), -1);

    // Setting the start again restarts a finished file.
    node->setParameter(FAudioNodeWav::startId, 0.0f);
    EXPECT_FLOAT_EQ(runMono(*node, 1, 4)[0], file[0]);
}

TEST(SoundFileNode, LoopRestartsFromTheStartFraction) {
    SoundNodeRig rig;
    const std::vector<float> file = ramp(100);
    rig.write("ramp.wav", 1, file);
    auto node = plainNode(rig, "ramp.wav");
    node->setParameter(FAudioNodeWav::startId, 0.5f);

    const std::vector<float> output = runMono(*node, 1, 120);
    for (std::size_t i = 0; i < output.size(); ++i) {
        // Half of 100 samples is sample 50, and the loop returns there, not to 0: output 50 is
        // file[50] again and output 119 is file[69]. The loop setting is left at its default,
        // which this test relies on.
        ASSERT_FLOAT_EQ(output[i], file[50 + i % 50]) << i;
    }
}

TEST(SoundFileNode, NoFileLetsTheBlockThrough) {
    SoundNodeRig rig;
    FAudioNodeWav node(rig.context());
    EXPECT_FALSE(node.isLoaded());
    EXPECT_EQ(runMono(node, 1, 8, 0.3f), std::vector<float>(8, 0.3f));
}

TEST(SoundFileNode, StereoStartFractionKeepsTheChannelsApart) {
    SoundNodeRig rig;
    // Five frames: an odd count, so half the samples would start on a right sample.
    std::vector<float> interleaved;
    for (int frame = 0; frame < 5; ++frame) {
        interleaved.push_back(0.25f);
        interleaved.push_back(-0.5f);
    }
    rig.write("stereo.wav", 2, interleaved);
    auto node = plainNode(rig, "stereo.wav");
    node->setParameter(FAudioNodeWav::startId, 0.5f);
    // The position counts interleaved samples, so an even one is a left sample. Half of the 10
    // samples would be 5, the right sample of the third frame, and the channels would be swapped
    // from there on.
    EXPECT_EQ(node->getPosition() % 2, 0);

    std::vector<float> left(8, 0.0f), right(8, 0.0f);
    node->processStereo(left.data(), right.data(), left.size());
    // Eight frames are more than the file holds, so the channels are also checked after a loop.
    for (std::size_t i = 0; i < left.size(); ++i) {
        EXPECT_FLOAT_EQ(left[i], 0.25f) << i;
        EXPECT_FLOAT_EQ(right[i], -0.5f) << i;
    }
}

TEST(SoundFileNode, DefaultFadesFollowTheLinearCurveAtBothEnds) {
    SoundNodeRig rig;
    const std::size_t frames = 960;  // 20 ms
    // A constant 1 makes the output equal to the fade gain itself.
    rig.write("level.wav", 1, std::vector<float>(frames, 1.0f));
    FAudioNodeWav node(rig.context());
    node.setParameterEx(FAudioNodeWav::fileId, "level.wav", rig.contentFolderUtf8());
    node.setParameter(FAudioNodeWav::loopId, 0.0f);

    const std::vector<float> output = runMono(node, 1, frames);
    const float fadeFrames = 0.002f * SoundNodeRig::rate;  // 96
    for (std::size_t i = 0; i < frames; ++i) {
        ASSERT_LE(std::fabs(output[i]), 1.0f);
    }
    EXPECT_FLOAT_EQ(output[0], 0.0f);
    EXPECT_NEAR(output[48], 48.0f / fadeFrames, 1e-5);
    EXPECT_FLOAT_EQ(output[480], 1.0f);
    // The fade-out descends to 0 at the last frame.
    const float fadeOutStart = static_cast<float>(frames) - fadeFrames;
    // The fade-out starts at 960 - 96 = 864, so frame 912 is 48 frames into it: 1 - 48 / 96 = 0.5.
    // By the same formula the last frame is 1 - 95 / 96, about 0.0104, hence the bound of 0.02
    // below.
    EXPECT_NEAR(output[frames - 48], 1.0f - (static_cast<float>(frames - 48) - fadeOutStart) / fadeFrames, 1e-5);
    EXPECT_LT(output[frames - 1], output[frames - 48]);
    EXPECT_LT(output[frames - 1], 0.02f);
}

TEST(SoundFileNode, CurveTypesAreTruncatedAndClamped) {
    SoundNodeRig rig;
    FAudioNodeWav node(rig.context());
    struct Case {
        float value;
        std::int32_t stored;
    };
    // The fraction is dropped first and the result is limited to 1 to 5: 7.9 becomes 7 and then 5,
    // while 2.9 becomes 2 and is not rounded to 3.
    for (const Case& c : {Case{7.9f, 5}, Case{0.0f, 1}, Case{2.9f, 2}, Case{-3.0f, 1}}) {
        node.setParameter(FAudioNodeWav::fadeInCurveId, c.value);
        node.setParameter(FAudioNodeWav::fadeOutCurveId, c.value);
        for (const std::string_view name : {names::soundFadeInCurve, names::soundFadeOutCurve}) {
            // The cast is unchecked, so both curves have to be stored as integer variables; at()
            // throws if a name is missing.
            EXPECT_EQ(
                static_cast<const kestrane::core::VariableInteger*>(node.getVariables().at(std::string(name)))->value,
                c.stored)
                << c.value;
        }
    }
}

TEST(SoundFileNode, OggFileNodeDecodesAToneMadeBySox) {
    SoundNodeRig rig;
    // Needs sox on the path; the test stops if the command fails. The quotes keep a folder name
    // with spaces in one argument.
    const std::string command =
        "sox -q -n -r 48000 -c 1 '" + (rig.folder.path() / "tone.ogg").string() + "' synth 0.5 sine 440";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    FAudioNodeOgg node(rig.context());
    EXPECT_EQ(node.getTypeName(), "FAudioNodeOgg");
    // The Ogg node is driven through the same parameter ids as the Wav node.
    node.setParameterEx(FAudioNodeWav::fileId, "tone.ogg", rig.contentFolderUtf8());

    const std::vector<float> output = runMono(node, 20);
    EXPECT_NEAR(dominantFrequency(output, SoundNodeRig::rate, 200.0, 1000.0), 440.0, 10.0);
}

TEST(SoundFileNode, FilesResolveInsideTheContentFolderOrPackage) {
    SoundNodeRig rig;
    rig.writeLevel("sounds/level.wav", 0.5f, 0.1);
    // The level differs from the 0.5 of the file on disk, so the first sample tells which source
    // was used.
    rig.engine.packageFiles["anywhere/packaged.wav"] =
        makeFloatWav(1, SoundNodeRig::rate, std::vector<float>(480, 0.25f));

    struct Case {
        const char* name;
        float level;  // 0: refused as outside, -1: missing
    };
    const Case cases[] = {
        {"sounds/level.wav", 0.5f},
        {"../VoiceData/sounds/level.wav", 0.5f},  // older documents' prefix is dropped
        {"xx/VoiceData/sounds/level.wav", 0.5f},  // any two characters stand for its dots
        {"anywhere/packaged.wav", 0.25f},         // the package is asked first, by the name in the content folder
        {"/etc/hostname", 0.0f},
        {"../outside.wav", 0.0f},
        {"sounds/../../outside.wav", 0.0f},
        {"sounds/missing.wav", -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool throughEx : {true, false}) {
            // A new node for each attempt, so that a sound left by an earlier case cannot pass for
            // a successful load.
            FAudioNodeWav node(rig.context());
            const auto load = [&] {
                if (throughEx) {
                    node.setParameterEx(FAudioNodeWav::fileId, c.name, rig.contentFolderUtf8());
                } else {
                    // No folder comes with the name here, so the node must already know the
                    // content folder. Both ways have to resolve a name alike.
                    node.setParameterString(FAudioNodeWav::contentFileId, c.name);
                }
            };
            if (c.level == 0.0f) {
                EXPECT_THROW(load(), exceptions::IncorrectFormatException);
            } else if (c.level < 0.0f) {
                EXPECT_THROW(load(), exceptions::FileNotFoundException);
            } else {
                load();
                // Has to happen before the first block, because under the default fade-in the
                // first sample would be 0.
                node.setParameter(FAudioNodeWav::fadeInTimeId, 0.0f);
                EXPECT_FLOAT_EQ(runMono(node, 1, 4)[0], c.level);
            }
        }
    }
}

TEST(SoundFileNode, AFailedLoadLeavesTheNodeWithoutASound) {
    SoundNodeRig rig;
    rig.writeLevel("level.wav", 0.5f, 0.1);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the node reads it.
    std::ofstream(rig.folder.path() / "noise.wav") << "not a sound file";
    FAudioNodeWav node(rig.context());
    node.setParameterEx(FAudioNodeWav::fileId, "level.wav", rig.contentFolderUtf8());
    ASSERT_TRUE(node.isLoaded());
    EXPECT_THROW(node.setParameterEx(FAudioNodeWav::fileId, "noise.wav", rig.contentFolderUtf8()),
                 exceptions::BaseException);
    // The sound loaded earlier does not survive the failure, so the block passes unchanged as it
    // does for a node that never had a file.
    EXPECT_FALSE(node.isLoaded());
    EXPECT_EQ(runMono(node, 1, 4, 0.3f), std::vector<float>(4, 0.3f));
}

}  // namespace sound_file_nodes_test
