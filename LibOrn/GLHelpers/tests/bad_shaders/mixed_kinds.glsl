// A vertex stage and a mesh stage cannot share a file.
//@vertex
void main() {}
//@mesh
void main() {}
