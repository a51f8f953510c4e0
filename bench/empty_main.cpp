// The baseline of the peak-memory measurement: a program that does nothing,
// compiled and linked like the tool, so the difference in peak resident
// memory is what the tool itself needs.
int main()
{
    return 0;
}
