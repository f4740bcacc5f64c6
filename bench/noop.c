// The cheapest process there is: a static C program that does nothing. The
// start-up table measures mklinks's whole run against it.
int main(void) { return 0; }
