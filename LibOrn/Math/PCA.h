#pragma once
// Principal component analysis of sample vectors over newmat:
//
//   BatchPCA       all samples kept, exact population covariance;
//   IPCA           running mean and covariance, no samples kept;
//   CCIPCA         candid covariance-free incremental PCA (amnesic factor
//                  2.5): the leading eigenvectors estimated directly;
//   PersistentPCA  a result read back from the text file that
//                  saveAsPersistentPCA writes.
//
// All project a sample onto the retained principal axes (project) and map
// it back (unProject).  Vectors are newmat column vectors, indices from 1.
// Eigenvalues come in decreasing order, eigenvectors as matrix columns in
// the same order.  Fewer than two samples leave the previous decomposition.
//
// File (numbers in the default stream form, six significant digits):
//   d t                      dimension, retained components
//   n m1 .. mn               the mean (n = d)
//   m l1 .. lm               the eigenvalues
//   r c                      the eigenvector matrix size (r = d)
//   r lines of c values      the matrix, row by row

#include "LibOrn/Memory/AutoPtr.h"

#include <newmat/newmatap.h>

#include <vector>

namespace LibOrn {
namespace Math {

class PCA
{
public:
  virtual ~PCA();
  // Adds one sample of the PCA's dimension; another size throws Fatal.
  virtual void addSample(const NEWMAT::ColumnVector &x) = 0;
  // Recomputes eigenvectors and eigenvalues from the data seen so far.
  virtual void computeTransformation() = 0;
  // Computes, sets up the projection and drops what is no longer needed.
  virtual void finalize() = 0;
  // The unit eigenvectors as columns, by decreasing eigenvalue.
  virtual NEWMAT::Matrix getNormalizedEigenVectors() const = 0;
  // The eigenvalues (variances along the eigenvectors), decreasing.
  virtual NEWMAT::RowVector getEigenValues() const = 0;
  virtual NEWMAT::RowVector getVariances() const;
  // The number of leading components needed to reach the fraction p (0..1)
  // of the total variance; 0 for p <= 0.
  virtual int suggestDimensionsForPercentage(double p) const;
  // Keeps min(t, available components) axes and sets up the projection.
  virtual void setTargetDimensions(unsigned int t);

  // The projection becomes the first `retained` normalised eigenvectors,
  // as rows.
  void setupProjections();
  // The retained coordinates of x - mean (size: retained components).
  NEWMAT::ColumnVector project(const NEWMAT::ColumnVector &x) const;
  // mean + sum of y(i) times eigenvector i, over the entries of y (at most
  // as many as there are eigenvectors).
  NEWMAT::ColumnVector unProject(const NEWMAT::ColumnVector &y) const;
  // Square roots of the eigenvalues (NaN for a negative one).
  NEWMAT::RowVector getStdDeviations() const;

  unsigned int dimension() const { return m_Dimension; }
  unsigned int retainedComponents() const { return m_Retained; }
  const NEWMAT::ColumnVector &mean() const { return m_Mean; }
  const NEWMAT::Matrix &projection() const { return m_Projection; }

protected:
  PCA() = default;
  // Throws Fatal naming `who` when x is not of the PCA's dimension.
  void checkSample(const char *who, const NEWMAT::ColumnVector &x) const;

  unsigned int m_Dimension = 0;
  unsigned int m_Retained = 0;
  NEWMAT::ColumnVector m_Mean;
  NEWMAT::Matrix m_Projection;
};

// The variants that hold an eigen-decomposition (eigenvectors and
// eigenvalues) computed from, or read with, their data.
class DecomposedPCA : public PCA
{
public:
  NEWMAT::Matrix getNormalizedEigenVectors() const override { return m_EigenVectors; }
  NEWMAT::RowVector getEigenValues() const override { return m_EigenValues; }

protected:
  // Dimension d, min(t, d) retained components, zero mean, the identity as
  // projection and eigenvectors, zero eigenvalues.
  void initDecomposition(unsigned int d, unsigned int t);
  // The decomposition of the symmetric matrix s (d x d).
  void decompose(const NEWMAT::Matrix &s);

  NEWMAT::Matrix m_EigenVectors;
  NEWMAT::RowVector m_EigenValues;
};

class BatchPCA : public DecomposedPCA
{
public:
  // d >= 1 dimensions, t retained components (at most d).
  BatchPCA(unsigned int d, unsigned int t) { m_Init(d, t); }
  void addSample(const NEWMAT::ColumnVector &x) override;
  void computeTransformation() override;
  void finalize() override;
  size_t numSamples() const { return m_Samples.size(); }

protected:
  void m_Init(unsigned int d, unsigned int t) { initDecomposition(d, t); }

  std::vector<NEWMAT::ColumnVector> m_Samples;
};

// The covariance is accumulated with Welford's update, so it equals the
// population covariance of the samples seen.
class IPCA : public DecomposedPCA
{
public:
  IPCA(unsigned int d, unsigned int t) { m_Init(d, t); }
  void addSample(const NEWMAT::ColumnVector &x) override;
  void computeTransformation() override;
  void finalize() override;
  unsigned int numSamples() const { return m_Count; }

protected:
  void m_Init(unsigned int d, unsigned int t);

  NEWMAT::Matrix m_Covariance; // sum of outer products of the deviations
  unsigned int m_Count = 0;
};

class CCIPCA : public PCA
{
public:
  // Estimates k = min(t, d) leading components.
  CCIPCA(unsigned int d, unsigned int t) { m_Init(d, t); }
  void addSample(const NEWMAT::ColumnVector &x) override;
  void computeTransformation() override {}
  void finalize() override { setupProjections(); }
  NEWMAT::Matrix getNormalizedEigenVectors() const override;
  NEWMAT::RowVector getEigenValues() const override;
  void setTargetDimensions(unsigned int t) override;
  unsigned int numComponents() const { return m_NumComponents; }

protected:
  void m_Init(unsigned int d, unsigned int t);

  unsigned int m_NumComponents = 0;
  unsigned int m_Count = 0;
  double m_Amnesic = 2.5;
  NEWMAT::Matrix m_Estimates; // d x k, column i = eigenvector i times its eigenvalue
};

class PersistentPCA : public DecomposedPCA
{
public:
  // Reads the file; throws Fatal naming it when it is missing or malformed
  // (a missing or non-numeric field, sizes that disagree, text left over).
  explicit PersistentPCA(const char *file) { m_Init(file); }
  // A loaded result takes no samples: throws Fatal.
  void addSample(const NEWMAT::ColumnVector &x) override;
  void computeTransformation() override {}
  void finalize() override { setupProjections(); }

protected:
  void m_Init(const char *file);
};

// Writes pca to `file` in the format above, under a temporary name renamed
// over the file when complete.  Throws Fatal for a null pointer or when the
// file cannot be written.
void saveAsPersistentPCA(const char *file, Memory::Pointer::AutoPtr<PCA> pca);

} // namespace Math
} // namespace LibOrn
