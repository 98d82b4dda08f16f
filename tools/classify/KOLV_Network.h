// A feed-forward neural network of tanh-like neurons (output 2/(1+e^-s) - 1,
// no bias weight), trained by batch back-propagation, and its text file.
#ifndef KOLV_NETWORK_H
#define KOLV_NETWORK_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "KOLV_Matrix.h"
#include "KOLV_PatternSet.h"

class KOLV_Neuron {
public:
    // n inputs; each weight r * 2^-31 - 0.5 (in float) for a draw r of rand().
    explicit KOLV_Neuron(int n);
    // A neuron of the weights that follow in a network file, after its
    // "Neuron[n]" header (n = weights in the file).
    KOLV_Neuron(int n, const std::vector<float>& weights);
    KOLV_Neuron(const KOLV_Neuron& other);

    float ApplyInputVector(const KOLV_Matrix& input);
    float CalculateOutputDelta(float target);
    float CalculateHiddenDelta(float sum);
    // mDelta * weight i (what this neuron sends back to input i).
    float CalculateBackpropagationDelta(int i) const;
    void AccumulateAdjustment(float rate);
    void AdjustWeights(float rate);
    void ApplyAccumulatedAdjustment();
    void Normalize();
    void WriteToFile(FILE* stream) const;

    int mNumInputs;
    float mOutput;
    float mDelta;
    // The epoch's running sum of rate * delta * input per weight, kept in
    // double (see AccumulateAdjustment).
    std::vector<double> mAdjustment;
    KOLV_Matrix mInput;
    KOLV_Matrix mWeights;
};

class KOLV_Layer {
public:
    KOLV_Layer(int inputs, int neurons);
    explicit KOLV_Layer(std::vector<std::unique_ptr<KOLV_Neuron>> neurons);
    KOLV_Layer(const KOLV_Layer& other);

    void ApplyInputVector(const KOLV_Matrix& input);
    void CalculateOutputDeltas(const KOLV_Matrix& targets);
    void CalculateHiddenDeltas(const KOLV_Layer& next);
    float CalculateBackpropagationDelta(int i) const;
    void AccumulateAdjustment(float rate);
    void AdjustWeights(float rate);
    void ApplyAccumulatedAdjustment();
    void Normalize();
    void WriteToFile(FILE* stream) const;

    int mNumNeurons;
    int mNumInputs;
    std::vector<std::unique_ptr<KOLV_Neuron>> mNeurons;
    KOLV_Matrix mOutputs;
};

class KOLV_Network {
public:
    // An empty network (for ReadFile).
    KOLV_Network();
    // numLayers weight layers; layer i has sizes[i] inputs and sizes[i + 1]
    // neurons.  Seeds rand() with 1 first, so the start is always the same.
    KOLV_Network(int numLayers, const int* sizes);

    // Batch back-propagation over the patterns with a valid class; false
    // (with a message) when the set does not fit the network.
    bool Train(const KOLV_PatternSet& set, int epochs, float rate);
    void Backpropagate(const KOLV_Matrix& target, float rate, bool accumulate);
    const KOLV_Matrix& ApplyInputVector(const KOLV_Matrix& input);
    void ApplyAccumulatedAdjustment();
    float Learn(const KOLV_Matrix& input, const KOLV_Matrix& target, float rate, bool accumulate);
    bool Classify(KOLV_PatternSet& set);
    float EstimatePerformance(const KOLV_PatternSet& set);
    void Normalize();
    bool WriteFile(const char* path) const;
    void WriteFile(FILE* stream) const;
    bool ReadFile(const char* path);
    // Reads a network from stream; false after a message on stderr.
    bool ReadFile(FILE* stream, std::string& error);

    int mNumLayers;
    int mInputSize;
    int mOutputSize;
    std::vector<std::unique_ptr<KOLV_Layer>> mLayers;

private:
    // Index of the largest output for the features of pattern i (the first
    // of equal maxima).
    int Winner(const KOLV_PatternSet& set, int i);
    KOLV_Matrix mInput;
    KOLV_Matrix mTarget;
};

#endif
