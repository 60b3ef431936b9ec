//@fragment
#version 430 core
//@if m_UseES
//@endif
void main() {}
