#pragma once
// A set of named text files obtained in batches without ever blocking the
// caller for long: queue the paths, drive the transfer one step per call
// (typically one per interface frame), then read each file's content.
//
// Protocol: queueLoadFile for every path; then per batch: preRequestFiles,
// process until false, requestFiles, process until false, preFetchFiles,
// process until false, fetchFiles, process until false, postBatchProcessing,
// until queueProcessed; then getFileContent.  Main thread only.

#include "brivo/WebHost.h"

#include "LibOrn/Memory/AutoPtr.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

class RemoteFile
{
public:
  virtual ~RemoteFile() {}
  // Prepares the source for `host` ("name" or "name:port"; the local source
  // ignores it).
  virtual void connectHost(const std::string &host) = 0;
  virtual bool isConnected() = 0;
  virtual void queueLoadFile(const std::string &path) = 0;
  virtual void preRequestFiles() = 0;
  virtual void requestFiles() = 0;
  virtual void preFetchFiles() = 0;
  virtual void fetchFiles() = 0;
  // One bounded step of the current phase; true while work of it remains.
  virtual bool process() = 0;
  virtual void postBatchProcessing() = 0;
  // True once every queued file has been handled.
  virtual bool queueProcessed() = 0;
  // The file's text, decoded from UTF-8; empty when it was not obtained.
  virtual std::wstring getFileContent(const std::string &path) = 0;

  // Prepended to every queued path: the installation folder, or "/assets"
  // on the web host.
  std::string m_BasePath;
};

// Files of a folder on disk, read in one go by fetchFiles.
class RemoteFileLocal : public RemoteFile
{
public:
  void connectHost(const std::string &) override {}
  bool isConnected() override { return true; }
  void queueLoadFile(const std::string &path) override;
  void preRequestFiles() override {}
  void requestFiles() override {}
  void preFetchFiles() override {}
  void fetchFiles() override;
  bool process() override { return false; }
  void postBatchProcessing() override {}
  bool queueProcessed() override { return true; }
  std::wstring getFileContent(const std::string &path) override;

private:
  std::map<std::string, std::wstring> m_Files;
};

// Files fetched over HTTPS, up to 50 connections in flight per batch.  Only
// connectHost waits (at most 5 s, for the name resolution); every other
// operation starts or completes work without blocking.  The server's
// certificate chain is verified and must name the host.
class RemoteFileAsio : public RemoteFile
{
public:
  // caFile: extra trusted certificates (PEM), empty for the system's only.
  explicit RemoteFileAsio(const std::string &caFile = std::string());
  ~RemoteFileAsio() override;

  void connectHost(const std::string &host) override;
  bool isConnected() override { return m_Connected; }
  void queueLoadFile(const std::string &path) override;
  void preRequestFiles() override;
  void requestFiles() override;
  void preFetchFiles() override;
  void fetchFiles() override;
  bool process() override;
  void postBatchProcessing() override;
  bool queueProcessed() override;
  std::wstring getFileContent(const std::string &path) override;

  int batchSize() const { return m_BatchSize; }

  struct t_Environment;
  struct t_Packet;

private:
  // First and past-the-end index of the current batch.
  size_t batchBegin() const;
  size_t batchEnd() const;
  // Starts one phase on the packets of the batch (those without an error,
  // unless failedToo).
  template <class F> void startPhase(bool failedToo, F start);
  // The completion handler of one operation on p (counted as outstanding
  // until it runs).
  std::function<void(const std::error_code &)> completion(const std::shared_ptr<t_Packet> &p);

  bool m_Connected = false;
  std::string m_CaFile;
  WebHost::t_Host m_Host;
  std::shared_ptr<t_Environment> m_Asio;
  std::vector<std::shared_ptr<t_Packet>> m_Packets;
  int m_BatchSize = 50;
  uint32_t m_NumProcessed = 0;
  int m_Outstanding = 0; // asynchronous operations started and not completed
};
