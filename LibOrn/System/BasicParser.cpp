#include "LibOrn/System/BasicParser.h"

#include "LibOrn/System/File.h"

namespace LibOrn {
namespace BasicParser {

FileStream::FileStream(const char *fileName) : m_FileName(fileName != nullptr ? fileName : "")
{
  System::File::__fopen_s(&m_File, m_FileName.c_str(), "rb");
  if (m_File == nullptr) {
    throw Errors::Fatal("LibOrn::CppHelpers::FileStream - cannot open '%s'", m_FileName.c_str());
  }
}

FileStream::~FileStream()
{
  close();
}

void FileStream::close()
{
  if (m_File != nullptr) {
    fclose(m_File);
    m_File = nullptr;
  }
}

} // namespace BasicParser
} // namespace LibOrn
