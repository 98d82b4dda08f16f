/*
 * Implements a feed-forward network whose neurons each take the whole output vector of the layer
 * before, form a float weighted sum with no bias, clamp it to [-20, 20] and output 2/(1+e^-s) - 1,
 * which lies in (-1, 1). A network passes an input through its layers in order, each layer's
 * mOutputs becoming the next layer's input. Backpropagate must follow ApplyInputVector on the same
 * pattern, because deltas and updates read the mOutput and mInput that pass stored in every
 * neuron. Train sums one epoch's updates and applies them once at its end, and ReadFile parses the
 * text that WriteFile writes.
 */
#include "KOLV_Network.h"

#include <cmath>
#include <cstdlib>

#include "KOLV_ClassValues.h"
#include "KOLV_Tool.h"

namespace {

// The derivative term of a neuron of the given output, formed in double and
// rounded to float.
float Slope(float output) {
    // Maps the output from (-1, 1) to b in (0, 1) and returns b(1 - b): an output of 0 gives b =
    // 0.5 and a slope of 0.25, and an output near 1 or -1 gives a slope near 0.
    const double b = (double(output) + 1.0) * 0.5;
    return float(b * (1.0 - b));
}

}  // namespace

// --- KOLV_Neuron -------------------------------------------------------------

KOLV_Neuron::KOLV_Neuron(int n) : KOLV_Neuron(n, std::vector<float>()) {
    // Weights are drawn one by one, neuron after neuron in creation order, so the srand(1) in the
    // network constructor fixes every starting weight.
    for (int i = 0; i < n; ++i)
        mWeights.mData[i] = float(std::rand()) * 4.656612873077392578125e-10f - 0.5f;
}

// Copies at most n of the given weights; extra values are ignored, and a shorter vector leaves the
// remaining weights as the n by 1 matrix was made.
KOLV_Neuron::KOLV_Neuron(int n, const std::vector<float>& weights)
    : mNumInputs(n),
      mOutput(0.0f),
      mDelta(0.0f),
      mAdjustment(size_t(n), 0.0),
      mInput(n, 1),
      mWeights(n, 1) {
    for (int i = 0; i < n && size_t(i) < weights.size(); ++i) mWeights.mData[i] = weights[size_t(i)];
}

// Copies the weights and the last input, output and delta, but starts the adjustment sum at zero
// instead of taking over the other neuron's running sum.
KOLV_Neuron::KOLV_Neuron(const KOLV_Neuron& other)
    : mNumInputs(other.mNumInputs),
      mOutput(other.mOutput),
      mDelta(other.mDelta),
      mAdjustment(size_t(other.mNumInputs), 0.0),
      mInput(other.mInput),
      mWeights(other.mWeights) {}

// Keeps a copy of the input for the weight updates that follow. The sum is clamped in double so
// exp stays finite; the output equals tanh(s/2), so s = 1 gives about 0.462, and the clamp at 20
// gives a value that rounds to 1 in float.
float KOLV_Neuron::ApplyInputVector(const KOLV_Matrix& input) {
    const float* x = input.mData;
    const float* w = mWeights.mData;
    float s = 0.0f;
    for (int i = 0; i < mNumInputs; ++i) {
        mInput.mData[i] = x[i];
        s += w[i] * x[i];
    }
    double clamped = s;
    if (clamped > 20.0) clamped = 20.0;
    if (clamped < -20.0) clamped = -20.0;
    mOutput = float(2.0 / (1.0 + std::exp(-clamped)) - 1.0);
    return mOutput;
}

// Error times slope: a target of 1 against an output of 0 gives 1 * 0.25 = 0.25.
float KOLV_Neuron::CalculateOutputDelta(float target) {
    mDelta = (target - mOutput) * Slope(mOutput);
    return mDelta;
}

// The sum is what the next layer sends back to this neuron (see
// KOLV_Layer::CalculateHiddenDeltas), scaled by this neuron's own slope.
float KOLV_Neuron::CalculateHiddenDelta(float sum) {
    mDelta = Slope(mOutput) * sum;
    return mDelta;
}

float KOLV_Neuron::CalculateBackpropagationDelta(int i) const { return mDelta * mWeights.mData[i]; }

void KOLV_Neuron::AccumulateAdjustment(float rate) {
    // Decided: the adjustment is summed over every pattern of the epoch in
    // double and rounded to float once, when it is added to the weight.  A
    // float sum over a million patterns is off in its fourth digit, most of
    // all near a minimum, where the patterns' contributions cancel.  Each
    // contribution is still formed in float, rate * delta first.
    const float step = rate * mDelta;
    for (int i = 0; i < mNumInputs; ++i) mAdjustment[size_t(i)] += step * mInput.mData[i];
}

// Changes the weights at once, by rate * delta * the stored input, instead of adding to the
// epoch's sum.
void KOLV_Neuron::AdjustWeights(float rate) {
    const float step = rate * mDelta;
    for (int i = 0; i < mNumInputs; ++i) mWeights.mData[i] += step * mInput.mData[i];
}

// Rounds each double sum to float once, adds it, and resets the sum so the next epoch starts from
// zero.
void KOLV_Neuron::ApplyAccumulatedAdjustment() {
    for (int i = 0; i < mNumInputs; ++i) {
        mWeights.mData[i] += float(mAdjustment[size_t(i)]);
        mAdjustment[size_t(i)] = 0.0;
    }
}

void KOLV_Neuron::Normalize() {
    const float length = mWeights.Magnitude();
    // A weight vector of length 0 is left as it is rather than divided by zero.
    if (length != 0.0f) mWeights.Divide(length, &mWeights);
}

// Writes the Neuron[n] line that ReadFile expects; %f keeps six decimals, so a weight read back
// can differ from the one in memory.
void KOLV_Neuron::WriteToFile(FILE* stream) const {
    std::fprintf(stream, "      Neuron[%d] ", mNumInputs);
    for (int i = 0; i < mNumInputs; ++i) std::fprintf(stream, " %f", double(mWeights.mData[i]));
    std::fputc('\n', stream);
}

// --- KOLV_Layer ----------------------------------------------------------------

KOLV_Layer::KOLV_Layer(int inputs, int neurons)
    : mNumNeurons(neurons), mNumInputs(inputs), mOutputs(neurons, 1) {
    // Each neuron is built in turn and draws its own weights from rand().
    for (int j = 0; j < neurons; ++j) mNeurons.emplace_back(new KOLV_Neuron(inputs));
}

// Takes the input count from the first neuron; a layer without neurons gets 0 inputs.
KOLV_Layer::KOLV_Layer(std::vector<std::unique_ptr<KOLV_Neuron>> neurons)
    : mNumNeurons(int(neurons.size())),
      mNumInputs(neurons.empty() ? 0 : neurons[0]->mNumInputs),
      mNeurons(std::move(neurons)),
      mOutputs(mNumNeurons, 1) {}

KOLV_Layer::KOLV_Layer(const KOLV_Layer& other)
    : mNumNeurons(other.mNumNeurons), mNumInputs(other.mNumInputs), mOutputs(other.mOutputs) {
    // Copies each neuron, so the two layers share none of them.
    for (const auto& n : other.mNeurons) mNeurons.emplace_back(new KOLV_Neuron(*n));
}

void KOLV_Layer::ApplyInputVector(const KOLV_Matrix& input) {
    for (int j = 0; j < mNumNeurons; ++j)
        mOutputs.mData[j] = mNeurons[size_t(j)]->ApplyInputVector(input);
}

void KOLV_Layer::CalculateOutputDeltas(const KOLV_Matrix& targets) {
    for (int j = 0; j < mNumNeurons; ++j) mNeurons[size_t(j)]->CalculateOutputDelta(targets.mData[j]);
}

// Neuron i of this layer receives the sum, over the next layer, of each neuron's delta times its
// weight for input i, so the next layer's deltas must already be computed.
void KOLV_Layer::CalculateHiddenDeltas(const KOLV_Layer& next) {
    for (int i = 0; i < mNumNeurons; ++i)
        mNeurons[size_t(i)]->CalculateHiddenDelta(next.CalculateBackpropagationDelta(i));
}

float KOLV_Layer::CalculateBackpropagationDelta(int i) const {
    float sum = 0.0f;
    for (const auto& n : mNeurons) sum += n->CalculateBackpropagationDelta(i);
    return sum;
}

void KOLV_Layer::AccumulateAdjustment(float rate) {
    for (auto& n : mNeurons) n->AccumulateAdjustment(rate);
}

void KOLV_Layer::AdjustWeights(float rate) {
    for (auto& n : mNeurons) n->AdjustWeights(rate);
}

void KOLV_Layer::ApplyAccumulatedAdjustment() {
    for (auto& n : mNeurons) n->ApplyAccumulatedAdjustment();
}

void KOLV_Layer::Normalize() {
    for (auto& n : mNeurons) n->Normalize();
}

void KOLV_Layer::WriteToFile(FILE* stream) const {
    std::fprintf(stream, "    Layer[%d]\n", mNumNeurons);
    for (const auto& n : mNeurons) n->WriteToFile(stream);
}

// --- KOLV_Network --------------------------------------------------------------

KOLV_Network::KOLV_Network()
    : mNumLayers(0), mInputSize(0), mOutputSize(0), mInput(0, 1), mTarget(0, 1) {}

// sizes needs numLayers + 1 entries: sizes {4, 3, 2} with 2 layers gives 4 inputs, a hidden layer
// of 3 neurons and 2 outputs.
KOLV_Network::KOLV_Network(int numLayers, const int* sizes)
    : mNumLayers(numLayers),
      mInputSize(sizes[0]),
      mOutputSize(sizes[numLayers]),
      mInput(sizes[0], 1),
      mTarget(sizes[numLayers], 1) {
    // Reseeding the shared rand() makes two networks of the same sizes start from the same
    // weights.
    std::srand(1);
    for (int i = 0; i < numLayers; ++i) mLayers.emplace_back(new KOLV_Layer(sizes[i], sizes[i + 1]));
}

// Returns the last layer's outputs, which the next pass overwrites; with no layers it returns the
// input itself.
const KOLV_Matrix& KOLV_Network::ApplyInputVector(const KOLV_Matrix& input) {
    const KOLV_Matrix* x = &input;
    for (auto& layer : mLayers) {
        layer->ApplyInputVector(*x);
        x = &layer->mOutputs;
    }
    return *x;
}

void KOLV_Network::Backpropagate(const KOLV_Matrix& target, float rate, bool accumulate) {
    if (mLayers.empty()) return;
    mLayers.back()->CalculateOutputDeltas(target);
    // Deltas go from the last hidden layer back to the first, each reading the deltas and weights
    // of the layer after it. No weight changes until every delta is computed, because hidden
    // deltas must use the weights as they were for this pattern.
    for (int l = mNumLayers - 2; l >= 0; --l)
        mLayers[size_t(l)]->CalculateHiddenDeltas(*mLayers[size_t(l + 1)]);
    for (auto& layer : mLayers) {
        if (accumulate)
            layer->AccumulateAdjustment(rate);
        else
            layer->AdjustWeights(rate);
    }
}

void KOLV_Network::ApplyAccumulatedAdjustment() {
    for (auto& layer : mLayers) layer->ApplyAccumulatedAdjustment();
}

float KOLV_Network::Learn(const KOLV_Matrix& input, const KOLV_Matrix& target, float rate,
                          bool accumulate) {
    const KOLV_Matrix& output = ApplyInputVector(input);
    // With two or more outputs the second output is returned; with a single output, that one.
    const float result = output.mNumElements >= 2 ? output.mData[1] : output.mData[0];
    Backpropagate(target, rate, accumulate);
    return result;
}

bool KOLV_Network::Train(const KOLV_PatternSet& set, int epochs, float rate) {
    // Classes are counted with the same truncation as the indices below, and their count must
    // equal the output count.
    const int classes = KOLV_CountClasses(set, nullptr, KOLV_ClassRule::Truncated);
    if (set.mPatternSize != mInputSize) {
        std::fprintf(stderr, "Error: Neural network input size must match size of patterns.\n");
        return false;
    }
    if (classes != mOutputSize) {
        std::fprintf(stderr, "Error: Neural network output size must match number of classes.\n");
        return false;
    }
    // Class indices are computed once and reused in every epoch; a pattern with index -1 is
    // skipped.
    std::vector<int> classOf(size_t(set.NumPatterns()));
    for (int i = 0; i < set.NumPatterns(); ++i) classOf[size_t(i)] = KOLV_ClassIndex(set, i, KOLV_ClassRule::Truncated);
    mInput = KOLV_Matrix(mInputSize, 1);
    mTarget = KOLV_Matrix(mOutputSize, 1);
    for (int epoch = 0; epoch < epochs; ++epoch) {
        for (int i = 0; i < set.NumPatterns(); ++i) {
            const int c = classOf[size_t(i)];
            if (c < 0) continue;
            // The target is -1 for every output except the pattern's class: class 2 of 3 gives
            // {-1, -1, 1}.
            mTarget.SetValues(-1.0f);
            mTarget.mData[c] = 1.0f;
            const float* row = set.mPatterns[size_t(i)].get();
            std::copy(row, row + mInputSize, mInput.mData);
            ApplyInputVector(mInput);
            Backpropagate(mTarget, rate, true);
        }
        // Weights change only here, once per epoch; an epoch count of 0 or less leaves them as
        // they were.
        ApplyAccumulatedAdjustment();
    }
    return true;
}

int KOLV_Network::Winner(const KOLV_PatternSet& set, int i) {
    const float* row = set.mPatterns[size_t(i)].get();
    // mInput is resized when it does not yet match the input size.
    if (mInput.mRows != mInputSize) mInput = KOLV_Matrix(mInputSize, 1);
    std::copy(row, row + mInputSize, mInput.mData);
    const KOLV_Matrix& output = ApplyInputVector(mInput);
    int best = 0;
    for (int k = 1; k < output.mNumElements; ++k)
        if (output.mData[k] > output.mData[best]) best = k;
    return best;
}

bool KOLV_Network::Classify(KOLV_PatternSet& set) {
    if (set.mPatternSize != mInputSize) {
        std::fprintf(stderr, "Error: data does not match network size\n");
        return false;
    }
    // Every pattern gets the index of its largest output, including patterns that had no valid
    // class.
    for (int i = 0; i < set.NumPatterns(); ++i) set.SetClass(i, Winner(set, i));
    return true;
}

float KOLV_Network::EstimatePerformance(const KOLV_PatternSet& set) {
    if (set.mPatternSize != mInputSize || set.NumPatterns() == 0) return 0.0f;
    int correct = 0;
    for (int i = 0; i < set.NumPatterns(); ++i)
        if (Winner(set, i) == KOLV_ClassIndex(set, i, KOLV_ClassRule::Truncated)) ++correct;
    return float(correct) / float(set.NumPatterns());
}

void KOLV_Network::Normalize() {
    for (auto& layer : mLayers) layer->Normalize();
}

void KOLV_Network::WriteFile(FILE* stream) const {
    std::fprintf(stream, "  Network[%d]\n    Input: %d Output: %d\n", mNumLayers, mInputSize,
                 mOutputSize);
    for (const auto& layer : mLayers) layer->WriteToFile(stream);
}

bool KOLV_Network::WriteFile(const char* path) const {
    FILE* stream = std::fopen(path, "w");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for write.\n", path);
        return false;
    }
    WriteFile(stream);
    return KOLV_FinishWriting(stream, path);
}

bool KOLV_Network::ReadFile(const char* path) {
    FILE* stream = std::fopen(path, "r");
    if (!stream) {
        std::fprintf(stderr, "Error: Could not open file %s for read.\n", path);
        return false;
    }
    std::string error;
    const bool ok = ReadFile(stream, error);
    std::fclose(stream);
    // Parse failures print their own message to stderr; only failures that set error get this line
    // naming the path.
    if (!ok && !error.empty())
        std::fprintf(stderr, "Error: Invalid neural network file %s: %s\n", path, error.c_str());
    return ok;
}

// The layers are built in a local vector and replace the network only after the whole file checks
// out, so a failed read leaves the network as it was.
bool KOLV_Network::ReadFile(FILE* stream, std::string& error) {
    int numLayers = 0, inputs = 0, outputs = 0;
    if (std::fscanf(stream, " Network[%d]", &numLayers) != 1) {
        std::fprintf(stderr, "Could not read network header.\n");
        return false;
    }
    if (std::fscanf(stream, " Input: %d Output: %d", &inputs, &outputs) != 2) {
        std::fprintf(stderr, "Could not read network size.\n");
        return false;
    }
    if (numLayers < 1 || inputs < 1 || outputs < 1) {
        error = "sizes must be positive";
        return false;
    }
    std::vector<std::unique_ptr<KOLV_Layer>> layers;
    // Each layer's neurons must take expectedInputs weights: the input size for the first layer,
    // and the previous layer's neuron count after that.
    int expectedInputs = inputs;
    for (int l = 0; l < numLayers; ++l) {
        int numNeurons = 0;
        if (std::fscanf(stream, " Layer[%d]", &numNeurons) != 1) {
            std::fprintf(stderr, "Could not read layer header.\n");
            return false;
        }
        if (numNeurons < 1) {
            error = "a layer without neurons";
            return false;
        }
        std::vector<std::unique_ptr<KOLV_Neuron>> neurons;
        std::vector<float> weights;
        for (int j = 0; j < numNeurons; ++j) {
            int n = 0;
            if (std::fscanf(stream, " Neuron[%d]", &n) != 1) {
                std::fprintf(stderr, "Could not read neuron header.\n");
                return false;
            }
            // Every neuron of a layer takes the previous layer's outputs.
            if (n != expectedInputs) {
                error = "neuron weights do not match the layer's inputs";
                return false;
            }
            weights.clear();
            for (int i = 0; i < n; ++i) {
                float w;
                if (std::fscanf(stream, "%f", &w) != 1) {
                    std::fprintf(stderr, "Could not read neuron %d weight.\n", i);
                    return false;
                }
                weights.push_back(w);
            }
            neurons.emplace_back(new KOLV_Neuron(n, weights));
        }
        layers.emplace_back(new KOLV_Layer(std::move(neurons)));
        expectedInputs = numNeurons;
    }
    // The last layer must have as many neurons as the stated output: Input 4 with layers of 3 and
    // 2 neurons needs Output 2.
    if (expectedInputs != outputs) {
        error = "the last layer does not match the output size";
        return false;
    }
    mNumLayers = numLayers;
    mInputSize = inputs;
    mOutputSize = outputs;
    mLayers = std::move(layers);
    mInput = KOLV_Matrix(inputs, 1);
    mTarget = KOLV_Matrix(outputs, 1);
    return true;
}
