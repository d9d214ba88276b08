/* The smallest program: a console one that does nothing. */
int main(void) { return 0; }
