/*
 * Holds one weight matrix per tap and applies them to a run of columns. setSize() must come first:
 * it fixes the shapes that getNumWeights() and setWeights() go by, and it zeroes whatever was
 * loaded before.
 */
#include "models/Conv1D.h"

namespace nmdl
{

void Conv1D::setSize(int inChannels, int outChannels, int kernelSize, bool doBias, int newDilation)
{
    kernelWeights.assign(static_cast<size_t>(kernelSize), Eigen::MatrixXf::Zero(outChannels, inChannels));
    biasVector = doBias ? Eigen::VectorXf::Zero(outChannels) : Eigen::VectorXf();
    dilation = newDilation;
}

size_t Conv1D::getNumWeights() const noexcept
{
    if (kernelWeights.empty())
        return 0;
    return kernelWeights.size() * static_cast<size_t>(kernelWeights[0].size()) + static_cast<size_t>(biasVector.size());
}

void Conv1D::setWeights(const float*& position)
{
    if (kernelWeights.empty())
        return;

    const auto outChannels = kernelWeights[0].rows(), inChannels = kernelWeights[0].cols();
    for (Eigen::Index o = 0; o < outChannels; ++o)
        for (Eigen::Index c = 0; c < inChannels; ++c)
            for (auto& w : kernelWeights)
                w(o, c) = *position++;

    for (Eigen::Index o = 0; o < biasVector.size(); ++o)
        biasVector(o) = *position++;
}

void Conv1D::process(
    const Eigen::MatrixXf& input, Eigen::MatrixXf& output, Eigen::Index i, Eigen::Index n, Eigen::Index j) const
{
    const auto K = static_cast<Eigen::Index>(kernelWeights.size());
    auto target = output.middleCols(j, n);

    for (Eigen::Index k = 0; k < K; ++k)
    {
        // With K = 2, dilation 4 and i = 10, tap 0 starts at column 6 and tap 1 at column 10, so
        // the caller must keep (K - 1) * dilation valid columns before i.
        const auto source = input.middleCols(i + (k + 1 - K) * dilation, n);
        // noalias() writes into target without a temporary, so input and output must not share
        // storage.
        if (k == 0)
            target.noalias() = kernelWeights[0] * source;
        else
            target.noalias() += kernelWeights[static_cast<size_t>(k)] * source;
    }

    if (biasVector.size() > 0)
        target.colwise() += biasVector;
}

} // namespace nmdl
