// The particle swarm's parts: a particle's draws, one flight with its clamps
// and its choice of neighbour, the evaluator's cache and response file, the
// best positions and the statistics.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KOLV_Swarm.h"
#include "kolv_testing.h"
#include "optimizer_test_support.h"

using kolv_test::Captured;
using kolv_test::ReadFile;
using kolv_test::TempDir;
using optimizer_test::DrawFor;
using optimizer_test::InDirectory;
using optimizer_test::Lines;
using optimizer_test::ScriptedDraws;
using optimizer_test::WriteLoggingObjective;

namespace {

KOLV_PSOParams Params(int bits, int particles) {
    KOLV_PSOParams p;
    p.mCommand = "objective";
    p.mNumBits = bits;
    p.mNumParticles = particles;
    p.ComputeBytes();
    return p;
}

using Particles = std::vector<std::unique_ptr<KOLV_Particle>>;

// Particles of zero draws, made neighbours of each other.
Particles Make(const KOLV_PSOParams& p, int count) {
    const int perParticle = p.mNumBytes + 2 * p.mNumBits;
    ScriptedDraws zeros(std::vector<int>(static_cast<size_t>(perParticle * count), 0));
    Particles particles;
    for (int i = 0; i < count; ++i) particles.emplace_back(new KOLV_Particle(&p));
    for (auto& particle : particles) particle->SetNeighbours(&particles);
    return particles;
}

void SetPosition(KOLV_Particle& particle, const std::string& bits) {
    for (size_t i = 0; i < bits.size(); ++i) particle.SetBit(static_cast<int>(i), bits[i] == '1');
}

TEST(Swarm, BytesAndTheLogisticFunction) {
    for (auto [bits, bytes] : std::vector<std::pair<int, int>>{{1, 1}, {8, 1}, {9, 2}, {64, 8}, {65, 9}}) {
        KOLV_PSOParams p = Params(bits, 1);
        EXPECT_EQ(p.mNumBytes, bytes) << bits;
    }
    EXPECT_EQ(sig(0.0f), 0.5f);
    EXPECT_NEAR(sig(4.0f), 0.98201379, 1e-7);
    EXPECT_NEAR(sig(-12.0f), 6.144174e-6, 1e-11);
    // Bit 0 is the top bit of byte 0; bit 8 the top bit of byte 1.
    std::vector<unsigned char> v(2, 0);
    ModifyBit(v, 0, 1);
    ModifyBit(v, 9, 7);
    EXPECT_EQ(v[0], 0x80);
    EXPECT_EQ(v[1], 0x40);
    EXPECT_EQ(ExtractBit(v, 9), 1);
    ModifyBit(v, 0, 0);
    EXPECT_EQ(v[0], 0);
}

TEST(Swarm, ParticleDrawsPositionBytesThenVelocityAndThresholdPerBit) {
    KOLV_PSOParams p = Params(10, 1);
    std::vector<int> draws = {0x1AB, 0x7FFFFFCD};  // only the low 8 bits count
    for (int i = 0; i < 10; ++i) {
        draws.push_back(DrawFor(i / 10.0));       // velocity: 4 x u
        draws.push_back(DrawFor(1.0 - i / 10.0)); // threshold: u
    }
    draws[3] = INT_MAX;  // the first threshold rounds up to 1 in floats
    ScriptedDraws scripted(draws);
    KOLV_Particle particle(&p);
    EXPECT_EQ(scripted.Used(), draws.size());
    EXPECT_EQ(particle.Position(), (std::vector<unsigned char>{0xAB, 0xCD}));
    EXPECT_EQ(particle.BitText(), "1010101111");
    for (int i = 0; i < 10; ++i) {
        const double unit = 4.656612873077392578125e-10;
        EXPECT_EQ(particle.Velocity(i), static_cast<float>(draws[2 + 2 * i] * 4.0 * unit)) << i;
        EXPECT_EQ(particle.Threshold(i), static_cast<float>(draws[3 + 2 * i] * unit)) << i;
    }
    EXPECT_EQ(particle.Threshold(0), 1.0f);
    EXPECT_EQ(particle.Fitness(), 0.0f);
    EXPECT_EQ(particle.BestFitness(), 0.0f);
    EXPECT_EQ(Captured([&] { particle.PrintBest(); }), "0000000000  fitness = 0.000000\n");
}

TEST(Swarm, FlightClampsEachTermAndFollowsTheBestNeighbour) {
    KOLV_PSOParams p = Params(3, 2);
    p.mInertia = 3;
    p.mIndividualWeight = 2;
    p.mSocialWeight = 4;
    Particles particles = Make(p, 2);
    KOLV_Particle& a = *particles[0];
    KOLV_Particle& g = *particles[1];
    SetPosition(a, "100");
    a.Score(5);  // best position 100
    SetPosition(a, "010");
    a.Score(1);  // not better: the best stays
    SetPosition(g, "001");
    g.Score(2);
    const float v[] = {2, -0.5f, 0};
    const float t[] = {0.5f, 0.5f, 0.7f};
    for (int i = 0; i < 3; ++i) {
        a.SetVelocity(i, v[i]);
        a.SetThreshold(i, t[i]);
    }
    ScriptedDraws scripted({DrawFor(0.75), 0,                 // U1 = 1.5
                            DrawFor(0.5), DrawFor(0.75),      // U1 = 1, U2 = 1.5
                            0, DrawFor(0.125)});              // U2 = 0.25
    a.Fly();
    EXPECT_EQ(scripted.Used(), 6u);
    // Bit 0: c(3 x 2) + c(1.5 x 2 x 1) + 0 = 7, stored unclamped.
    // Bit 1: c(-1.5) + c(1 x 2 x -1) + c(1.5 x 4 x -1) = -1.5 - 2 - 4.
    // Bit 2: 0 + 0 + c(0.25 x 4 x 1) = 1, and sig(1) = 0.731 > 0.7.
    EXPECT_EQ(a.Velocity(0), 7.0f);
    EXPECT_EQ(a.Velocity(1), -7.5f);
    EXPECT_EQ(a.Velocity(2), 1.0f);
    EXPECT_EQ(a.BitText(), "101");
    EXPECT_EQ(a.BestFitness(), 5.0f);
    EXPECT_EQ(Captured([&] { a.PrintBest(); }), "100  fitness = 5.000000\n");
}

TEST(Swarm, FlightsSeeNeighboursMovedInTheSameTick) {
    KOLV_PSOParams p = Params(1, 2);
    Particles particles = Make(p, 2);
    KOLV_Particle& first = *particles[0];
    KOLV_Particle& second = *particles[1];
    first.Score(3);
    second.Score(1);
    first.SetVelocity(0, 4);
    first.SetThreshold(0, 0.5f);
    second.SetVelocity(0, 0);
    second.SetThreshold(0, 0.7f);
    ScriptedDraws scripted({0, 0, 0, DrawFor(0.25)});
    first.Fly();
    EXPECT_EQ(first.BitText(), "1");
    // The second pulls toward the first's new bit: 0.5 x 2 x (1 - 0) = 1.
    second.Fly();
    EXPECT_EQ(second.Velocity(0), 1.0f);
    EXPECT_EQ(second.BitText(), "1");
}

TEST(Swarm, WithoutAGainOnlyInertiaMovesTheVelocity) {
    KOLV_PSOParams p = Params(2, 2);
    {
        // Position, best position and the best neighbour's position agree.
        Particles particles = Make(p, 2);
        SetPosition(*particles[0], "10");
        particles[0]->Score(2);
        SetPosition(*particles[1], "10");
        particles[1]->Score(3);
        particles[0]->SetVelocity(0, 4);
        particles[0]->SetVelocity(1, -1);
        ScriptedDraws scripted({INT_MAX, INT_MAX, INT_MAX, INT_MAX});
        particles[0]->Fly();
        EXPECT_EQ(particles[0]->Velocity(0), 4.0f);
        EXPECT_EQ(particles[0]->Velocity(1), -1.0f);
    }
    {
        // No neighbour above 0, and a particle alone: U2 is drawn all the same.
        for (int count : {1, 2}) {
            Particles particles = Make(p, count);
            SetPosition(*particles[0], "01");
            particles[0]->SetVelocity(0, 4);
            particles[0]->SetVelocity(1, -4);
            ScriptedDraws scripted({0, INT_MAX, 0, INT_MAX});
            particles[0]->Fly();
            EXPECT_EQ(scripted.Used(), 4u);
            EXPECT_EQ(particles[0]->BestNeighbour(), nullptr);
            // The individual pull toward the all-zeros best: bit 1 only.
            EXPECT_EQ(particles[0]->Velocity(0), 4.0f);
            EXPECT_EQ(particles[0]->Velocity(1), -4.0f);
        }
    }
}

TEST(Swarm, EvaluatorRunsEachStringOnceAndRemovesTheResponse) {
    TempDir dir;
    InDirectory in(dir.path());
    const std::string objective = WriteLoggingObjective(
        dir, "table.sh", "case \"$1\" in 110) echo 2 ;; 011) echo 2 ;; 111) echo 3 ;; *) echo words ;; esac\n");
    KOLV_PSOParams p = Params(3, 3);
    Particles particles = Make(p, 3);
    KOLV_ParticleEvaluator evaluator(objective);
    struct Step {
        int particle;
        const char* bits;
        float fitness;
    };
    const Step steps[] = {{0, "110", 2}, {1, "110", 2}, {1, "011", 2}, {0, "000", 0}, {0, "111", 3}};
    for (const Step& step : steps) {
        KOLV_Particle& particle = *particles[static_cast<size_t>(step.particle)];
        SetPosition(particle, step.bits);
        EXPECT_EQ(evaluator.Evaluate(particle), step.fitness) << step.bits;
        EXPECT_EQ(particle.Fitness(), step.fitness);
        EXPECT_FALSE(std::filesystem::exists("response.txt")) << step.bits;
    }
    // One run per distinct string; a response without a number gives 0.
    EXPECT_EQ(evaluator.Size(), 4);
    EXPECT_EQ(Lines(ReadFile(dir.file("log.txt"))).size(), 4u);
    // An equal fitness keeps the first best position; a lower one the best.
    EXPECT_EQ(Captured([&] { particles[0]->PrintBest(); }), "111  fitness = 3.000000\n");
    EXPECT_EQ(Captured([&] { particles[1]->PrintBest(); }), "110  fitness = 2.000000\n");
    EXPECT_EQ(Captured([&] { particles[1]->Print(); }), "011  fitness = 2.000000\n");

    // No response file ends the run; what was cached still answers.
    KOLV_ParticleEvaluator silent(WriteLoggingObjective(dir, "silent.sh", "rm -f response.txt\n"));
    EXPECT_THROW(silent.Evaluate(*particles[2]), KOLV_ObjectiveStop);
    EXPECT_EQ(silent.Size(), 0);
}

TEST(Swarm, StatisticsReportAverageAndTheFirstBest) {
    TempDir dir;
    InDirectory in(dir.path());
    KOLV_PSOParams p = Params(2, 3);
    p.mCommand = WriteLoggingObjective(dir, "table.sh",
                                       "case \"$1\" in 10) echo 3 ;; 01) echo 5 ;; *) echo 0 ;; esac\n");
    // Each particle: one byte, then velocity and threshold of its two bits.
    ScriptedDraws scripted({0x80, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0});
    std::string out = Captured([&] {
        KOLV_Swarm swarm(&p);
        EXPECT_EQ(swarm.Evaluator().Size(), 3);
        swarm.Statistics();
    });
    EXPECT_EQ(out,
              "10  fitness = 3.000000\n"
              "01  fitness = 5.000000\n"
              "11  fitness = 0.000000\n"
              "-------------------------\n"
              "Average Fitness: 2.666667\n"
              "Best fitness seen: 5.000000 \n"
              "01  fitness = 5.000000\n"
              "\n");
}

}  // namespace
