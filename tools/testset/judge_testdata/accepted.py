# The right answer of judge's tests in Python: the count of bytes that end no line, and of LFs.
import sys

data = sys.stdin.buffer.read()
print(len(data) - data.count(b"\r") - data.count(b"\n"), data.count(b"\n"))
