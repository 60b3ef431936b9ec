#include "brivo/View.h"

View::View(Application *application) : m_Application(application) {}
View::~View() {}
