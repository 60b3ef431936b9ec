#pragma once
// The interface texts that the code asks to translate, read from the
// sources: what the translation files must hold.
//
// A translating function is tr, getTranslation (its last argument), and
// every function that hands one of its text parameters to a translating
// function, or stores it in a member that one is given (showMessage keeps
// its title for the message window, which translates it).  The text of a
// call of a translating function is:
// - a string literal (adjacent literals joined): the text itself;
// - a parameter of the function around the call: its callers' texts;
// - a member, or a variable of the file: the texts assigned to it;
// - a field of a record (`e.label`) of a table of such records in the same
//   file (`c_HelpEntries[] = {{"Printer profiles", ...}, ...}`): that column;
// - a call: the texts that every definition of the called function returns
//   (a call of a translating function: its own texts).
// Any other argument is a text made at run time: the scanner lists its
// place, for the caller to say where its texts come from.
//
// Comments are left out; the parse is a reading of the token stream, not
// of the grammar, and holds for code in the house style.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace InterfaceTexts {

struct t_Source
{
  std::string file; // relative to the sources
  std::string text;
};

// A call of a translating function whose text the code alone does not give.
struct t_Site
{
  std::string file;
  int line = 0;
  std::string expression; // the argument as written ("it->first")
};

class Scanner
{
public:
  explicit Scanner(const std::vector<t_Source> &sources);

  // Every text asked for, with the first place that asks ("file:line").
  const std::map<std::string, std::string> &texts() const { return m_Texts; }
  // The calls whose text is made at run time, in file order.
  const std::vector<t_Site> &runTimeSites() const { return m_RunTime; }
  // The translating functions with the positions of their translated
  // arguments (-1: the last).
  const std::map<std::string, std::set<int>> &translators() const { return m_Translators; }

  // The literals in the returns of every definition of `function`.
  std::set<std::string> returnedTexts(const std::string &function) const;
  // The literals assigned to the field `field` of a record
  // (`p.field = ...`, `p->field = ...`) anywhere.
  std::set<std::string> assignedTexts(const std::string &field) const;
  // The first literal of every braced record `type{"...", ...}`.
  std::set<std::string> recordTexts(const std::string &type) const;

private:
  struct t_Function
  {
    std::string name;
    size_t source = 0;
    size_t begin = 0, end = 0;       // the body, braces included
    std::vector<std::string> params; // names of text parameters, "" for others
  };
  struct t_Call
  {
    size_t source = 0;
    size_t at = 0; // of the function name
    std::string name;
    std::vector<std::string> args;
  };

  // A name followed by a parenthesis: a call, a definition or a declaration.
  struct t_Opening
  {
    size_t source = 0;
    size_t at = 0;   // of the name
    size_t open = 0; // of the parenthesis
    std::string name;
  };

  std::vector<t_Opening> openings() const;
  void findFunctionsAndCalls();
  bool growTranslators();
  void collect();
  // Adds the texts of `expression` asked at `call`; false when it is made
  // at run time.
  bool resolve(const t_Call &call, const std::string &expression);
  bool resolveCall(const std::string &function, std::set<std::string> &texts) const;
  bool resolveField(size_t source, const std::string &field, std::set<std::string> &texts) const;
  bool resolveVariable(size_t source, const std::string &name, std::set<std::string> &texts) const;
  const t_Function *around(size_t source, size_t at) const;
  int lineOf(size_t source, size_t at) const;

  std::vector<t_Source> m_Sources; // comments blanked
  std::vector<t_Function> m_Functions;
  std::vector<t_Call> m_Calls;
  std::map<std::string, std::set<int>> m_Translators;
  std::set<std::string> m_TranslatedMembers;
  std::map<std::string, std::string> m_Texts;
  std::vector<t_Site> m_RunTime;
};

// The value of `expression` when it is one or more adjacent string literals
// (escapes \n \t \" \' \\ decoded); false otherwise.
bool literalValue(const std::string &expression, std::string &value);

// The C++ sources of the library folders under `root` (tests, tools, build
// and third-party code left out), comments as they are.
std::vector<t_Source> librarySources(const std::string &root);

} // namespace InterfaceTexts
