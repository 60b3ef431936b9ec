#pragma once
// The writer a machine-code plug-in makes for one filament job: it writes
// the job's layers in the plug-in's own machine code, one bounded piece per
// step, so that the interface stays responsive while it writes.
//
// Compiled into the program and into every plug-in; the declaration order of
// the virtual operations is part of the plug-in binary interface (never
// reorder, insert or remove one).  The host owns the writer and deletes it
// through its virtual destructor, also before the output is complete (the
// user closed the job): the destructor then closes and removes what it had
// begun.
//
// Calling order: start once; while it returned true, step until it returns
// false.  A LibOrn::Errors::Fatal raised by start or step ends the job with
// its message (name the output and the cause in it).

#include <string>

namespace BrivoInterface {

class IMachineCodeInterface
{
public:
  virtual ~IMachineCodeInterface() {}

  // Opens the output: a file, or a folder when the plug-in's file extension
  // is "DIR".  False when the output cannot be used; nothing is written then.
  virtual bool start(const std::string &path) = 0;
  // Writes the next piece; true while more remains, false once the output
  // is complete.
  virtual bool step() = 0;
  // Stops writing and removes the unfinished output.  The filament job does
  // not call it (it destroys an unfinished writer instead); the slot stays
  // for plug-ins built with it.
  virtual void cancel() {}
  // Share of the output written, 0 .. 1.
  virtual float progress() const = 0;
};

} // namespace BrivoInterface
