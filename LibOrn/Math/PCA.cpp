/*
 * Computes principal components from samples in several ways and projects vectors onto them. The
 * base code centres a vector on the mean and multiplies it by a projection matrix whose rows are
 * the leading eigenvectors; that matrix is a copy, so it must be rebuilt by setupProjections
 * whenever the eigenvectors or the retained count change. The batch variant keeps its samples, the
 * incremental one a running scatter matrix, and a third updates its eigenvector estimates directly
 * from each sample. A trained PCA can be written as text and read back as one that takes no
 * samples. Rows and columns count from 1, as newmat does.
 */
#include "LibOrn/Math/PCA.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/FileReplace.h"
#include "LibOrn/System/StlHelpers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string>

using NEWMAT::ColumnVector;
using NEWMAT::DiagonalMatrix;
using NEWMAT::Matrix;
using NEWMAT::RowVector;
using NEWMAT::SymmetricMatrix;

namespace LibOrn {
namespace Math {

namespace {

Matrix pcaIdentity(unsigned int d)
{
  Matrix m(static_cast<int>(d), static_cast<int>(d));
  // newmat leaves the elements of a new matrix unset, hence the explicit fill.
  m = 0.0;
  for (int i = 1; i <= int(d); ++i) {
    m(i, i) = 1.0;
  }
  return m;
}

ColumnVector pcaZeros(unsigned int d)
{
  ColumnVector v(static_cast<int>(d));
  v = 0.0;
  return v;
}

double pcaNorm(const ColumnVector &v)
{
  return std::sqrt(v.SumSquare());
}

} // namespace

// ---- PCA ----------------------------------------------------------------

PCA::~PCA() {}

// The eigenvalues of a covariance matrix are the variances along its eigenvectors, so no further
// computation is needed.
RowVector PCA::getVariances() const
{
  return getEigenValues();
}

// p is a fraction, not a percentage. A component counts while part of the wanted sum is still
// uncovered before it: eigenvalues 6, 3, 1 with p = 0.8 start at r = 8, then 2, then -1, which
// gives 2. This is the smallest such count when the eigenvalues come in decreasing order. A p of
// zero gives 0.
int PCA::suggestDimensionsForPercentage(double p) const
{
  const RowVector lambda = getEigenValues();
  double r = p * lambda.Sum();
  int count = 0;
  for (int i = 1; i <= lambda.Ncols(); ++i) {
    if (r > 0) {
      ++count;
    }
    r -= lambda(i);
  }
  return count;
}

void PCA::setTargetDimensions(unsigned int t)
{
  m_Retained = std::min(t, m_Dimension);
  setupProjections();
}

void PCA::setupProjections()
{
  const Matrix e = getNormalizedEigenVectors();
  const int t = int(m_Retained);
  // There can be fewer eigenvectors than dimensions, for instance in a PCA read from a file, so
  // the count is checked before the loop reads columns of e.
  if (t > e.Ncols()) {
    throw Errors::Fatal("PCA::setupProjections - %d components retained, only %d eigenvectors", t, e.Ncols());
  }
  // The copy is transposed: t rows, one eigenvector in each, so that a product with a centred
  // column vector gives one coordinate per retained component.
  m_Projection.ReSize(t, e.Nrows());
  for (int r = 1; r <= t; ++r) {
    for (int c = 1; c <= e.Nrows(); ++c) {
      m_Projection(r, c) = e(c, r);
    }
  }
}

ColumnVector PCA::project(const ColumnVector &x) const
{
  checkSample("PCA::project", x);
  ColumnVector y = m_Projection * (x - m_Mean);
  return y;
}

// Adds the weighted eigenvectors back onto the mean. y may have any length: missing coordinates
// count as zero and those beyond the last eigenvector are ignored. The retained count plays no
// part here.
ColumnVector PCA::unProject(const ColumnVector &y) const
{
  const Matrix e = getNormalizedEigenVectors();
  ColumnVector x = m_Mean;
  const int n = std::min(y.Nrows(), e.Ncols());
  for (int i = 1; i <= n; ++i) {
    x += y(i) * e.Column(i);
  }
  return x;
}

RowVector PCA::getStdDeviations() const
{
  RowVector s = getEigenValues();
  for (int i = 1; i <= s.Ncols(); ++i) {
    s(i) = std::sqrt(s(i));
  }
  return s;
}

// Called before a vector enters any arithmetic or state, so a wrong size is reported under the
// name of the method that received it.
void PCA::checkSample(const char *who, const ColumnVector &x) const
{
  if (x.Nrows() != int(m_Dimension)) {
    throw Errors::Fatal("%s - a vector of size %d given to a PCA of dimension %u", who, x.Nrows(),
                        m_Dimension);
  }
}

// ---- DecomposedPCA --------------------------------------------------------

void DecomposedPCA::initDecomposition(unsigned int d, unsigned int t)
{
  m_Dimension = d;
  m_Retained = std::min(t, d);
  m_Mean = pcaZeros(d);
  // Until a decomposition replaces them, the mean is zero and the axes are the coordinate axes, so
  // project returns its input unchanged.
  m_Projection = pcaIdentity(d);
  m_EigenVectors = pcaIdentity(d);
  m_EigenValues.ReSize(static_cast<int>(d));
  m_EigenValues = 0.0;
}

void DecomposedPCA::decompose(const Matrix &s)
{
  const int d = s.Nrows();
  // s must already be symmetric: the symmetric type holds a single value for each mirrored pair.
  SymmetricMatrix sym(d);
  sym << s;
  DiagonalMatrix lambda;
  Matrix v;
  NEWMAT::EigenValues(sym, lambda, v);
  // newmat gives increasing eigenvalues: stored decreasing.
  m_EigenVectors.ReSize(d, d);
  m_EigenValues.ReSize(d);
  for (int j = 1; j <= d; ++j) {
    // For d = 3, j = 1 reads position 3. Value and vector move with the same index, so each pair
    // stays together, and the leading columns are the ones setupProjections keeps.
    m_EigenValues(j) = lambda(d + 1 - j);
    m_EigenVectors.Column(j) = v.Column(d + 1 - j);
  }
}

// ---- BatchPCA -----------------------------------------------------------

void BatchPCA::addSample(const ColumnVector &x)
{
  checkSample("BatchPCA::addSample", x);
  // Samples are held until finalize, so memory grows with their number.
  m_Samples.push_back(x);
}

void BatchPCA::computeTransformation()
{
  // With fewer than two samples there is no spread to measure; the earlier mean and eigenvectors
  // stay in place.
  if (m_Samples.size() < 2) {
    return;
  }
  const double n = double(m_Samples.size());
  ColumnVector mean = pcaZeros(m_Dimension);
  for (const ColumnVector &x : m_Samples) {
    mean += x;
  }
  mean /= n;
  Matrix c(static_cast<int>(m_Dimension), static_cast<int>(m_Dimension));
  c = 0.0;
  for (const ColumnVector &x : m_Samples) {
    const ColumnVector delta = x - mean;
    c += delta * delta.t();
  }
  m_Mean = mean;
  // Divides by n, not n - 1: the one-dimensional samples 1 and 3 have mean 2, scatter 2 and
  // variance 1.
  decompose(c / n);
}

// The projections are copied from the eigenvectors, so the decomposition comes first. The samples
// are then dropped, and shrink_to_fit asks for the memory back because clear keeps the capacity. A
// second call finds no samples and keeps the result.
void BatchPCA::finalize()
{
  computeTransformation();
  setupProjections();
  m_Samples.clear();
  m_Samples.shrink_to_fit();
}

// ---- IPCA ---------------------------------------------------------------

void IPCA::m_Init(unsigned int d, unsigned int t)
{
  initDecomposition(d, t);
  m_Count = 0;
  m_Covariance.ReSize(static_cast<int>(d), static_cast<int>(d));
  m_Covariance = 0.0;
}

void IPCA::addSample(const ColumnVector &x)
{
  checkSample("IPCA::addSample", x);
  // finalize empties the scatter matrix, so its row count doubles as the mark that samples are
  // still accepted.
  if (m_Covariance.Nrows() != int(m_Dimension)) {
    throw Errors::Fatal("IPCA::addSample - the PCA was finalized and takes no more samples");
  }
  const unsigned int n = ++m_Count;
  // Welford's update: the deviation from the mean before this sample,
  // weighted by (n - 1) / n, keeps the accumulator equal to the scatter
  // matrix of the samples seen (the deviation from the updated mean alone
  // would fall short by that factor on every sample).
  const ColumnVector before = x - m_Mean;
  // before has to be taken ahead of this line. For samples 1 and 3: the first has weight 0 and
  // sets the mean to 1; the second deviates by 2, adds 0.5 * 4 = 2 to the scatter and moves the
  // mean to 2, the same figures as in BatchPCA.
  m_Mean = (double(n - 1) / double(n)) * m_Mean + (1.0 / double(n)) * x;
  m_Covariance += (double(n - 1) / double(n)) * (before * before.t());
}

void IPCA::computeTransformation()
{
  // The size test covers a call after finalize, when the scatter matrix is gone and the stored
  // eigenvectors must survive.
  if (m_Count < 2 || m_Covariance.Nrows() != int(m_Dimension)) {
    return;
  }
  decompose(m_Covariance / double(m_Count));
}

void IPCA::finalize()
{
  computeTransformation();
  setupProjections();
  m_Covariance.CleanUp();
}

// ---- CCIPCA -------------------------------------------------------------

void CCIPCA::m_Init(unsigned int d, unsigned int t)
{
  m_Dimension = d;
  m_NumComponents = std::min(t, d);
  m_Retained = m_NumComponents;
  const Matrix identity = pcaIdentity(d);
  // Each column holds one estimate whose direction is the eigenvector and whose length is the
  // eigenvalue. Only m_NumComponents columns exist, and they start as unit coordinate axes.
  m_Estimates.ReSize(int(d), int(m_NumComponents));
  for (int i = 1; i <= int(m_NumComponents); ++i) {
    m_Estimates.Column(i) = identity.Column(i);
  }
  m_Projection = identity;
  m_Mean = pcaZeros(d);
  m_Count = 0;
  m_Amnesic = 2.5;
}

void CCIPCA::addSample(const ColumnVector &x)
{
  checkSample("CCIPCA::addSample", x);
  const unsigned int n = ++m_Count;
  const double dn = double(n);
  m_Mean = ((dn - 1.0) / dn) * m_Mean + (1.0 / dn) * x;
  // The deviation is taken from the mean that already includes x, so it is zero for the first
  // sample.
  ColumnVector u = x - m_Mean;
  const unsigned int last = std::min(m_NumComponents, n);
  for (unsigned int i = 1; i <= last; ++i) {
    // Component i is thus first updated by sample i + 1: with five components, the third sample
    // updates the first two.
    if (i == n) {
      continue;
    }
    ColumnVector v = m_Estimates.Column(int(i));
    const double norm = pcaNorm(v);
    // Keeps the division below away from a zero length; written with a negation, the test also
    // skips a NaN.
    if (!(norm > 1e-7)) {
      continue;
    }
    const double along = NEWMAT::DotProduct(u, v) / norm;
    // The two weights sum to 1, and m_Amnesic shifts weight to the new sample: at n = 10 they are
    // 0.65 and 0.35 instead of 0.9 and 0.1.
    v = ((dn - 1.0 - m_Amnesic) / dn) * v + ((1.0 + m_Amnesic) / dn) * along * u;
    m_Estimates.Column(int(i)) = v;
    const double sq = v.SumSquare();
    if (sq > 1e-7) {
      // Removes from u its part along v, so the next component is estimated from what this one
      // leaves. The loop therefore has to run from the first component upwards.
      u = u - (NEWMAT::DotProduct(u, v) / sq) * v;
    }
  }
}

Matrix CCIPCA::getNormalizedEigenVectors() const
{
  Matrix e = m_Estimates;
  for (int i = 1; i <= e.Ncols(); ++i) {
    const ColumnVector v = e.Column(i);
    const double norm = pcaNorm(v);
    // A column too short to have a reliable direction is returned as it is, not scaled to length
    // 1.
    if (norm > 1e-7) {
      e.Column(i) = v / norm;
    }
  }
  return e;
}

RowVector CCIPCA::getEigenValues() const
{
  RowVector values(m_Estimates.Ncols());
  for (int i = 1; i <= m_Estimates.Ncols(); ++i) {
    values(i) = pcaNorm(m_Estimates.Column(i));
  }
  return values;
}

// Clamps to the number of estimates rather than the dimension: with 10 dimensions and 3
// components, asking for 5 keeps 3, where the base version would make setupProjections throw.
void CCIPCA::setTargetDimensions(unsigned int t)
{
  m_Retained = std::min(t, m_NumComponents);
  setupProjections();
}

// ---- PersistentPCA ------------------------------------------------------

namespace {

// Whitespace-separated fields of a PCA file, each checked as it is read;
// every failure names the file and the field.
class PcaFileReader
{
public:
  // The text is taken over, but the file name is kept as a pointer and must outlive the reader.
  PcaFileReader(const char *file, std::string text) : m_File(file), m_Text(std::move(text)) {}

  unsigned long count(const char *what)
  {
    const std::string token = next(what);
    errno = 0;
    char *end = nullptr;
    const unsigned long v = std::strtoul(token.c_str(), &end, 10);
    // strtoul accepts a minus sign and wraps the value, so the sign is refused by hand. The end
    // test refuses "12x", and errno is cleared beforehand because a successful call leaves it
    // alone. token[0] exists, since next throws rather than return an empty field.
    if (token[0] == '-' || end == token.c_str() || *end != '\0' || errno == ERANGE) {
      throw Errors::Fatal("[PCA] '%s': %s is '%s', not a count", m_File, what, token.c_str());
    }
    return v;
  }

  double value(const char *what)
  {
    const std::string token = next(what);
    std::istringstream in(token);
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    // Requiring the end of the stream refuses a number with text after it, such as "1.5abc";
    // strtod then stops at the same letter and the field is rejected.
    if (in.fail() || !in.eof()) {
      // The stream writes NaN and infinities in the C library's words.
      char *end = nullptr;
      v = std::strtod(token.c_str(), &end);
      if (end == token.c_str() || *end != '\0') {
        throw Errors::Fatal("[PCA] '%s': %s is '%s', not a number", m_File, what, token.c_str());
      }
    }
    return v;
  }

  // Each field takes at least two characters (a digit and a separator), so
  // a file of B bytes holds at most B / 2 + 1 of them: a count beyond the
  // fields left is refused before anything is allocated.
  void needFields(unsigned long long fields, const char *what)
  {
    // The added 1 allows for a last field without a separator: 10 characters left allow at most 6
    // fields.
    const unsigned long long left = (m_Text.size() - std::min(m_Pos, m_Text.size())) / 2 + 1;
    if (fields > left) {
      throw Errors::Fatal("[PCA] '%s': %s announces %llu values, the file is too short for them", m_File,
                          what, fields);
    }
  }

  // Trailing white space is accepted, as the writer ends each matrix row with a newline.
  void expectEnd()
  {
    skipSpace();
    if (m_Pos < m_Text.size()) {
      throw Errors::Fatal("[PCA] '%s': unexpected text after the eigenvectors", m_File);
    }
  }

private:
  void skipSpace()
  {
    // The cast is needed because isspace is undefined for negative char values other than EOF.
    while (m_Pos < m_Text.size() && std::isspace(static_cast<unsigned char>(m_Text[m_Pos]))) {
      ++m_Pos;
    }
  }
  std::string next(const char *what)
  {
    skipSpace();
    if (m_Pos >= m_Text.size()) {
      throw Errors::Fatal("[PCA] '%s': the file ends before %s", m_File, what);
    }
    const size_t start = m_Pos;
    while (m_Pos < m_Text.size() && !std::isspace(static_cast<unsigned char>(m_Text[m_Pos]))) {
      ++m_Pos;
    }
    return m_Text.substr(start, m_Pos - start);
  }

  const char *m_File;
  std::string m_Text;
  size_t m_Pos = 0;
};

} // namespace

// Reads in the order saveAsPersistentPCA writes: dimension and retained count, mean, eigenvalues,
// eigenvectors, each block preceded by its size. Sizes are checked against the dimension and the
// remaining text before a block is allocated. The members are assigned after the last check on the
// text, so a malformed file leaves them as they were.
void PersistentPCA::m_Init(const char *file)
{
  std::string text;
  try {
    text = StlHelpers::loadFileIntoString(file);
  } catch (const Errors::Fatal &) {
    throw Errors::Fatal("[PCA] '%s': cannot open the file", file);
  }
  PcaFileReader in(file, std::move(text));
  const unsigned long d = in.count("the dimension");
  const unsigned long t = in.count("the retained component count");
  // The upper bound also keeps the later casts to int and unsigned within range.
  if (d == 0 || d > (1ul << 20)) {
    throw Errors::Fatal("[PCA] '%s': dimension %lu is out of range (1 to 1048576)", file, d);
  }
  const unsigned long n = in.count("the mean's size");
  if (n != d) {
    throw Errors::Fatal("[PCA] '%s': the mean has %lu values for dimension %lu", file, n, d);
  }
  in.needFields(n, "the mean");
  ColumnVector mean(static_cast<int>(d));
  for (unsigned long i = 1; i <= n; ++i) {
    mean(int(i)) = in.value("a value of the mean");
  }
  const unsigned long m = in.count("the eigenvalue count");
  if (m == 0 || m > d) {
    throw Errors::Fatal("[PCA] '%s': %lu eigenvalues for dimension %lu", file, m, d);
  }
  in.needFields(m, "the eigenvalues");
  RowVector values(static_cast<int>(m));
  for (unsigned long i = 1; i <= m; ++i) {
    values(int(i)) = in.value("an eigenvalue");
  }
  const unsigned long r = in.count("the eigenvector row count");
  const unsigned long c = in.count("the eigenvector column count");
  if (r != d || c != m) {
    throw Errors::Fatal(
        "[PCA] '%s': an eigenvector matrix of %lu x %lu for dimension %lu and %lu eigenvalues", file, r, c, d,
        m);
  }
  if (t > c) {
    throw Errors::Fatal("[PCA] '%s': %lu retained components, only %lu eigenvectors", file, t, c);
  }
  // The product is widened first: 2^20 * 2^20 is 2^40, which would overflow where unsigned long
  // has 32 bits.
  in.needFields((unsigned long long)r * c, "the eigenvector matrix");
  Matrix vectors(static_cast<int>(r), static_cast<int>(c));
  for (unsigned long i = 1; i <= r; ++i) {
    for (unsigned long j = 1; j <= c; ++j) {
      vectors(int(i), int(j)) = in.value("an eigenvector value");
    }
  }
  in.expectEnd();
  m_Dimension = unsigned(d);
  m_Retained = unsigned(t);
  m_Mean = mean;
  m_EigenValues = values;
  m_EigenVectors = vectors;
  // Has to come last, as it reads the retained count and eigenvectors just assigned.
  setupProjections();
}

void PersistentPCA::addSample(const ColumnVector &)
{
  throw Errors::Fatal("PersistentPCA::addSample - a PCA read from a file takes no samples");
}

// ---- saving ---------------------------------------------------------------

void saveAsPersistentPCA(const char *file, Memory::Pointer::AutoPtr<PCA> pca)
{
  if (pca.isNull()) {
    throw Errors::Fatal("saveAsPersistentPCA - no PCA to save to '%s'", file);
  }
  std::ostringstream out;
  // The classic locale fixes the decimal point and leaves out digit grouping, which the reader
  // relies on. The precision is the stream's default of six significant digits, so reloaded values
  // agree to about that many.
  out.imbue(std::locale::classic());
  out << pca->dimension() << " " << pca->retainedComponents() << "\n";
  const ColumnVector &mean = pca->mean();
  out << mean.Nrows() << " ";
  for (int i = 1; i <= mean.Nrows(); ++i) {
    out << mean(i) << (i < mean.Nrows() ? " " : "");
  }
  out << "\n";
  const RowVector values = pca->getEigenValues();
  out << values.Ncols() << " ";
  for (int i = 1; i <= values.Ncols(); ++i) {
    out << values(i) << (i < values.Ncols() ? " " : "");
  }
  out << "\n";
  const Matrix vectors = pca->getNormalizedEigenVectors();
  out << vectors.Nrows() << " " << vectors.Ncols() << "\n";
  for (int r = 1; r <= vectors.Nrows(); ++r) {
    for (int c = 1; c <= vectors.Ncols(); ++c) {
      out << vectors(r, c) << (c < vectors.Ncols() ? " " : "");
    }
    out << "\n";
  }
  // The text is complete in memory before the target is touched, so an exception while formatting
  // leaves an existing file alone.
  if (!System::File::replaceFileContent(file, out.str())) {
    throw Errors::Fatal("saveAsPersistentPCA - cannot write '%s'", file);
  }
}

} // namespace Math
} // namespace LibOrn
