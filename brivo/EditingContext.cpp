// The editing context base: construction from a setting or a tweak, the
// teardown that undoes what an editor installed, the tweak re-run.

#include "brivo/EditingContext.h"

#include "brivo/ViewUI.h"

#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/Tweak.h"
#include "librenderer/SceneRenderer.h"

#include "LibOrn/Errors/Assert.h"

// Holds the renderer, the view and the edited setting for a concrete editor, and cleans up after
// it on destruction. Both constructors require a setting record, which a tweak supplies itself.
// FieldEditingContext calls triggerTweakUpdate after painting.
EditingContext::EditingContext(SceneRenderer &renderer, ViewUI &view, t_Setting parameterNfo)
    : m_Renderer(renderer), m_ViewUI(view), m_ParameterNfo(parameterNfo), m_WidgetPosition(0, 0),
      m_WidgetSize(0, 0)
{
  orn_assert(!m_ParameterNfo.isNull());
}

EditingContext::EditingContext(SceneRenderer &renderer, ViewUI &view, t_Tweak tweak)
    : m_Renderer(renderer), m_ViewUI(view), m_Tweak(tweak), m_WidgetPosition(0, 0), m_WidgetSize(0, 0)
{
  orn_assert(!m_Tweak.isNull());
  m_ParameterNfo = m_Tweak->m_SettingNfo;
  orn_assert(!m_ParameterNfo.isNull());
}

EditingContext::~EditingContext()
{
  // The base destructor also runs when a derived constructor throws, so the default shading
  // returns then too.
  m_Renderer.setDefaultShadingCode();
  if (!m_ParameterNfo.isNull() && !m_ParameterNfo->rare().optimizer.isNull() &&
      m_ParameterNfo->rare().optimizer->started()) {
    m_ParameterNfo->rare().optimizer->close();
  }
  m_Tweak = t_Tweak();
  m_ParameterNfo = t_Setting();
}

void EditingContext::triggerTweakUpdate()
{
  // A plain setting stops here, so onSceneChanged is not called for it either.
  if (m_Tweak.isNull()) {
    return;
  }
  if (m_Tweak->m_Script != nullptr) {
    m_Tweak->m_Script->execute();
  }
  m_ViewUI.onSceneChanged();
}
