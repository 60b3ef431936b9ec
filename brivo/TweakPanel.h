#pragma once
// The window "Tweaks": one widget per tweak a model script declared, chosen
// by the tweak's class, and Load and Save for the script's tweak file.  Any
// change asks the application to run the scene again.

#include "libcsgtree_lua/Tweak.h"

#include "LibOrn/Memory/AutoPtr.h"

#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>

// Draws the tweaks of one class.  Renderers keep no state of their own.
template <class T_View> class TweakUI
{
public:
  virtual ~TweakUI() {}
  // True when the user changed the tweak's value in this frame.
  virtual bool renderUI(T_View &view, const std::string &name,
                        LibOrn::Memory::Pointer::AutoPtr<Tweak> tweak) const = 0;
};

// The renderers by the tweak's dynamic type.
template <class T_View> class TweaksUIManager
{
public:
  explicit TweaksUIManager(T_View &view) : m_View(view) {}
  template <class T_Tweak> void add(TweakUI<T_View> *renderer)
  {
    m_Renderers[std::type_index(typeid(T_Tweak))].reset(renderer);
  }
  // The renderer of the tweak's class; null when the class has none.
  const TweakUI<T_View> *find(const Tweak &tweak) const
  {
    auto it = m_Renderers.find(std::type_index(typeid(tweak)));
    return it == m_Renderers.end() ? nullptr : it->second.get();
  }
  T_View &view() const { return m_View; }

private:
  T_View &m_View;
  std::unordered_map<std::type_index, std::unique_ptr<TweakUI<T_View>>> m_Renderers;
};

class ViewUI;
// The eleven renderers of the tweak classes of the script runtime.
std::shared_ptr<TweaksUIManager<ViewUI>> makeTweaksUI(ViewUI &view);
