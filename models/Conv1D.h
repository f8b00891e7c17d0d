#pragma once

#include <Eigen/Dense>

#include <vector>

namespace nmdl
{

/** A dilated convolution over the columns(time steps) of a matrix whose rows are channels. */
class Conv1D
{
public:
    void setSize(int inChannels, int outChannels, int kernelSize, bool doBias, int dilation);

    /** Reads W_k(o, c) for each output o, input c and tap k, then the bias; leaves position after
        the last value read. */
    void setWeights(const float*& position);

    /** Weights setWeights() reads for the current size. */
    size_t getNumWeights() const noexcept;

    /** output[:, j, j + n) = sum over k of W_k * input[:, i + (k + 1 - K) * dilation ...] (+ bias).
        Tap K - 1 reads the current columns, tap 0 the oldest. */
    void process(const Eigen::MatrixXf& input, Eigen::MatrixXf& output, Eigen::Index inputStart,
        Eigen::Index numColumns, Eigen::Index outputStart) const;

    int getDilation() const noexcept { return dilation; }
    int getKernelSize() const noexcept { return static_cast<int>(kernelWeights.size()); }

private:
    std::vector<Eigen::MatrixXf> kernelWeights;
    Eigen::VectorXf biasVector;
    int dilation = 1;
};

} // namespace nmdl
