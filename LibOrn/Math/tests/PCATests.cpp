// Principal component analysis: the four variants, projection and the
// result file.

#include "LibOrn/Math/PCA.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/tests/TestSupport.h"

#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using namespace LibOrn::Math;
using NEWMAT::ColumnVector;
using NEWMAT::RowVector;

namespace {

// NEWMAT vectors are indexed from 1, hence the start value of i. The values keep the order of the
// list.
ColumnVector vec(std::initializer_list<double> values)
{
  ColumnVector v(int(values.size()));
  int i = 1;
  for (double x : values) {
    v(i++) = x;
  }
  return v;
}

// A PCA whose eigenvalues are fixed, for the percentage rule.
class FixedPCA : public PCA
{
public:
  // The values are stored in the order given, without sorting, and reach the base class only
  // through getEigenValues().
  explicit FixedPCA(std::initializer_list<double> values) : m_Values(int(values.size()))
  {
    int i = 1;
    for (double v : values) {
      m_Values(i++) = v;
    }
  }
  void addSample(const ColumnVector &) override {}
  void computeTransformation() override {}
  void finalize() override {}
  NEWMAT::Matrix getNormalizedEigenVectors() const override { return NEWMAT::Matrix(); }
  RowVector getEigenValues() const override { return m_Values; }

private:
  RowVector m_Values;
};

} // namespace

// A temporary folder for result files.
class PCAFiles : public ::testing::Test
{
protected:
  std::string path(const char *name) const { return m_Dir / name; }
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a test reads it.
  void write(const std::string &file, const std::string &text) const { std::ofstream(file) << text; }
  // GoogleTest builds a new fixture for each test, so each one has its own folder object.
  LibOrnTest::TempFolder m_Dir;
};

TEST(PCA, TwoSamplesOnTheXAxis)
{
  BatchPCA pca(2, 2);
  pca.addSample(vec({0, 0}));
  pca.addSample(vec({2, 0}));
  pca.finalize();
  EXPECT_DOUBLE_EQ(pca.mean()(1), 1.0);
  EXPECT_DOUBLE_EQ(pca.mean()(2), 0.0);
  // The deviations from the mean are -1 and +1, so the variance is (1 + 1) / 2 = 1. The divisor is
  // the number of samples n; dividing by n - 1 would give 2.
  const RowVector l = pca.getEigenValues();
  EXPECT_NEAR(l(1), 1.0, 1e-12);
  EXPECT_NEAR(l(2), 0.0, 1e-12);
  const NEWMAT::Matrix e = pca.getNormalizedEigenVectors();
  // An eigenvector is defined only up to its sign, so the absolute value is compared.
  EXPECT_NEAR(std::fabs(e(1, 1)), 1.0, 1e-12);
  EXPECT_NEAR(e(2, 1), 0.0, 1e-12);
  EXPECT_EQ(pca.numSamples(), 0u); // finalize drops the samples
}

TEST(PCA, FreshBatchProjectsAsTheIdentity)
{
  BatchPCA pca(3, 3);
  // Before any decomposition the mean is zero and the basis is the identity, so the sample comes
  // back unchanged.
  const ColumnVector y = pca.project(vec({1, -2, 3}));
  ASSERT_EQ(y.Nrows(), 3);
  EXPECT_EQ(y(1), 1.0);
  EXPECT_EQ(y(2), -2.0);
  EXPECT_EQ(y(3), 3.0);
  // A target above the dimension is cut down to it: 7 becomes 3.
  pca.setTargetDimensions(7);
  EXPECT_EQ(pca.retainedComponents(), 3u);
  EXPECT_THROW(pca.addSample(vec({1, 2})), LibOrn::Errors::Fatal);
}

TEST(PCA, SuggestedDimensionsForPercentages)
{
  struct t_Case
  {
    double p;
    int expected;
  };
  // The total is 4 and the first value covers 3 / 4. So 0.75 is reached with one component, 0.8
  // needs both and 0.0 needs none.
  const FixedPCA pca({3, 1});
  for (const t_Case &c : {t_Case{0.75, 1}, t_Case{0.8, 2}, t_Case{0.0, 0}, t_Case{1.0, 2}, t_Case{0.5, 1}}) {
    EXPECT_EQ(pca.suggestDimensionsForPercentage(c.p), c.expected) << c.p;
  }
  EXPECT_EQ(FixedPCA({}).suggestDimensionsForPercentage(0.9), 0);
}

// Batch and incremental PCA against Eigen's symmetric solver on the
// population covariance of seeded random samples; CCIPCA's leading
// direction against the batch one; projection round trips.
TEST(PCA, EigenvaluesAgreeWithEigensSolverOnRandomSamples)
{
  // A fixed seed makes rand() repeat the same samples on each run with the same C library.
  srand(4242);
  for (int trial = 0; trial < 10; ++trial) {
    // The dimension cycles through 2 to 5, and the sample count grows from 50 to 410.
    const int d = 2 + trial % 4, n = 50 + 40 * trial;
    // Samples stretched along the axes so that the variances differ.
    std::vector<ColumnVector> samples;
    Eigen::MatrixXd x(n, d);
    for (int s = 0; s < n; ++s) {
      ColumnVector v(d);
      for (int k = 1; k <= d; ++k) {
        // Component k is spread evenly around k with half-width 1.5 * (d + 1 - k). For d = 3 that
        // is 4.5, 3 and 1.5, which keeps the eigenvalues apart and the leading direction close to
        // the first axis.
        v(k) = (double(rand()) / RAND_MAX - 0.5) * (d + 1 - k) * 3.0 + k;
        // Eigen counts from 0 and NEWMAT from 1, hence k - 1.
        x(s, k - 1) = v(k);
      }
      samples.push_back(v);
    }
    const Eigen::MatrixXd centred = x.rowwise() - x.colwise().mean();
    // Dividing by n, not n - 1, matches the convention of the PCA classes.
    const Eigen::MatrixXd cov = centred.transpose() * centred / double(n);
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(cov);

    BatchPCA batch(static_cast<unsigned>(d), static_cast<unsigned>(d));
    IPCA incremental(static_cast<unsigned>(d), static_cast<unsigned>(d));
    CCIPCA cc(static_cast<unsigned>(d), 1);
    for (const ColumnVector &v : samples) {
      batch.addSample(v);
      incremental.addSample(v);
      cc.addSample(v);
    }
    batch.finalize();
    incremental.finalize();
    cc.finalize();
    const RowVector lb = batch.getEigenValues(), li = incremental.getEigenValues();
    for (int k = 1; k <= d; ++k) {
      const double expected = solver.eigenvalues()(d - k); // Eigen: increasing
      // The tolerance is nearly absolute for small eigenvalues and grows in proportion for large
      // ones.
      EXPECT_NEAR(lb(k), expected, 1e-9 * (1 + expected)) << trial << " " << k;
      EXPECT_NEAR(li(k), expected, 1e-9 * (1 + expected)) << trial << " " << k;
      EXPECT_NEAR(batch.mean()(k), x.col(k - 1).mean(), 1e-12);
    }
    // The leading eigenvector, up to its sign.
    const NEWMAT::Matrix eb = batch.getNormalizedEigenVectors();
    // Eigen sorts the eigenvalues in increasing order, so the last column belongs to the largest
    // one.
    const Eigen::VectorXd lead = solver.eigenvectors().col(d - 1);
    double dotLead = 0, dotCC = 0;
    const NEWMAT::Matrix ec = cc.getNormalizedEigenVectors();
    for (int k = 1; k <= d; ++k) {
      // For unit vectors the dot product is the cosine of the angle between them: +1 or -1 means
      // the same line. The limit of 0.9 for CCIPCA allows about 26 degrees.
      dotLead += eb(k, 1) * lead(k - 1);
      dotCC += ec(k, 1) * eb(k, 1);
    }
    EXPECT_NEAR(std::fabs(dotLead), 1.0, 1e-9);
    EXPECT_GT(std::fabs(dotCC), 0.9) << trial; // an estimate, not exact
    // With all components kept, unProject undoes project.
    for (const ColumnVector &v : {samples[0], samples[size_t(n / 2)]}) {
      const ColumnVector back = batch.unProject(batch.project(v));
      for (int k = 1; k <= d; ++k) {
        EXPECT_NEAR(back(k), v(k), 1e-9);
      }
    }
  }
}

TEST(PCA, TooFewSamplesKeepThePreviousDecomposition)
{
  BatchPCA pca(2, 2);
  pca.addSample(vec({5, 5}));
  // One sample is too few to decompose, so the zero mean and eigenvalues from construction remain.
  // Had the sample been used, the mean would be 5.
  pca.computeTransformation();
  EXPECT_EQ(pca.getEigenValues()(1), 0.0);
  EXPECT_EQ(pca.mean()(1), 0.0);
  IPCA ipca(2, 1);
  ipca.addSample(vec({1, 2}));
  ipca.computeTransformation();
  EXPECT_EQ(ipca.getEigenValues()(1), 0.0);
  EXPECT_EQ(ipca.mean()(2), 2.0); // the running mean moves with each sample
}

TEST_F(PCAFiles, SavedFileHasTheDocumentedLinesAndLoadsBack)
{
  LibOrn::Memory::Pointer::AutoPtr<PCA> pca = new BatchPCA(2, 1);
  pca->addSample(vec({0, 0}));
  pca->addSample(vec({2, 0}));
  pca->finalize();
  const std::string file = path("axes.pca");
  saveAsPersistentPCA(file.c_str(), pca);
  std::ifstream in(file);
  std::string line1, line2;
  std::getline(in, line1);
  std::getline(in, line2);
  // The first line holds the dimension and the number of retained components. A vector follows as
  // its length and then its values, so the mean (1, 0) is written as "2 1 0".
  EXPECT_EQ(line1, "2 1");
  EXPECT_EQ(line2, "2 1 0");

  PersistentPCA loaded(file.c_str());
  EXPECT_EQ(loaded.dimension(), 2u);
  EXPECT_EQ(loaded.retainedComponents(), 1u);
  EXPECT_EQ(loaded.mean()(1), 1.0);
  EXPECT_EQ(loaded.getEigenValues()(1), 1.0);
  // Subtracting the mean (1, 0) leaves (2, 7). The one retained axis is x, so the result is a
  // single value, 2 or -2 depending on the sign of the eigenvector.
  const ColumnVector y = loaded.project(vec({3, 7}));
  ASSERT_EQ(y.Nrows(), 1);
  EXPECT_NEAR(std::fabs(y(1)), 2.0, 1e-6);
  // A loaded PCA can project but refuses new samples.
  EXPECT_THROW(loaded.addSample(vec({1, 1})), LibOrn::Errors::Fatal);
  // A null pointer must be reported as Fatal, not dereferenced.
  EXPECT_THROW(saveAsPersistentPCA(file.c_str(), LibOrn::Memory::Pointer::AutoPtr<PCA>()),
               LibOrn::Errors::Fatal);
}

TEST_F(PCAFiles, MissingOrMalformedFilesRaiseFatalNamingThem)
{
  struct t_Case
  {
    const char *name;
    const char *text; // null: no file
    const char *cause;
  };
  // A complete file holds, in this order, the header, the mean, the eigenvalues, the size of the
  // eigenvector matrix and its rows. Each malformed text breaks one of these parts, or adds
  // something after the last.
  const t_Case cases[] = {
      {"missing", nullptr, "cannot open"},
      {"empty", "", "ends before the dimension"},
      {"truncated mean", "2 2\n2 1\n", "ends before a value of the mean"},
      {"word for a number", "2 2\n2 1 x\n", "not a number"},
      {"mean of the wrong size", "2 2\n3 1 2 3\n", "the mean has 3 values"},
      {"negative count", "-2 2\n", "not a count"},
      {"huge dimension", "4000000000 1\n", "out of range"},
      {"huge matrix announced", "1000 1\n1000 " /* values follow */, "too short"},
      {"matrix of the wrong size", "2 2\n2 1 0\n2 1 0\n3 2\n1 0\n0 1\n0 0\n", "eigenvector matrix of 3 x 2"},
      {"more retained than eigenvectors", "2 3\n2 1 0\n2 1 0\n2 2\n1 0\n0 1\n", "3 retained components"},
      {"text left over", "2 2\n2 1 0\n2 1 0\n2 2\n1 0\n0 1\n7\n", "unexpected text"},
  };
  for (const t_Case &c : cases) {
    // The case name is also the file name, so names must be unique within the table and valid in a
    // path.
    const std::string file = path(c.name);
    // Null leaves the file absent, while an empty string creates a file with no content; the two
    // give different errors.
    if (c.text != nullptr) {
      write(file, c.text);
    }
    try {
      PersistentPCA pca(file.c_str());
      ADD_FAILURE() << c.name << ": no error";
    } catch (const LibOrn::Errors::Fatal &e) {
      const std::string message = e.message();
      EXPECT_NE(message.find(file), std::string::npos) << c.name << ": " << message;
      EXPECT_NE(message.find(c.cause), std::string::npos) << c.name << ": " << message;
    }
  }
  // A well-formed file with non-finite values written by the stream.
  const std::string nan = path("nan");
  // The mean is nan, the one eigenvalue is inf and the eigenvector matrix is 1 x 1. Such values
  // must load rather than count as malformed.
  write(nan, "1 1\n1 nan\n1 inf\n1 1\n1\n");
  PersistentPCA pca(nan.c_str());
  EXPECT_TRUE(std::isinf(pca.getEigenValues()(1)));
}
