// A solution of judge's tests that does not build.
int main() { return undeclared_name; }
