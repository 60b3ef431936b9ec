/*
 * Opens a file for the token reader and closes it once, telling a missing file apart from one that
 * cannot be opened.
 */
#include "LibOrn/System/BasicParser.h"

#include "LibOrn/System/File.h"

namespace LibOrn {
namespace BasicParser {

FileStream::FileStream(const char *fileName) : m_FileName(fileName != nullptr ? fileName : "")
{
  std::string why;
  m_File = System::File::openInputStream(m_FileName.c_str(), &why);
  if (m_File == nullptr && System::File::kindOf(m_FileName.c_str()) == System::File::e_Missing) {
    throw Errors::Fatal("LibOrn::CppHelpers::FileStream - cannot open '%s'", m_FileName.c_str());
  }
  if (m_File == nullptr) {
    throw Errors::Fatal("LibOrn::CppHelpers::FileStream - cannot open '%s': %s", m_FileName.c_str(),
                        why.c_str());
  }
}

FileStream::~FileStream()
{
  close();
}

void FileStream::close()
{
  // The pointer is cleared after closing, so the parser and the destructor can both call this.
  if (m_File != nullptr) {
    fclose(m_File);
    m_File = nullptr;
  }
}

} // namespace BasicParser
} // namespace LibOrn
