//@vertex
#version 430 core
//@if A
//@if B
//@endif
//@endif
void main() {}
