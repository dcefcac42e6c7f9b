// Program entry: creates the application object, runs it and ends.
int main() { return 0; }
