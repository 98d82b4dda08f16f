#!/usr/bin/env python3
"""libsvm's svm-predict and svm-train on the data of bench_svm.

bench_svm <dir> leaves in <dir>: the model (svm_model.sv, our support-vector
file), 1,000,000 patterns of 10 features (svm_data.f32), the labels our
machine gave them (svm_labels.f32) and a training set of 5,000 patterns with
their labels (svm_train.f32), as raw 32-bit floats.  This script writes the
same as libsvm files (gamma = 1/(2 sigma^2), coefficients alpha * y, rho 0,
labels "1 -1"), times svm-predict and svm-train -t 2 -c C -g gamma (Debian
package libsvm-tools) and checks that svm-predict labels as our machine did.

Usage: libsvm_peer.py <dir> [predict] [train]   (default: both)
"""
import array
import subprocess
import sys
import time


def floats(path):
    a = array.array("f")
    with open(path, "rb") as f:
        a.frombytes(f.read())
    return a


def read_model(path):
    with open(path) as f:
        words = [line.split("#")[0] for line in f]
    kernel = int(words[0])
    sigma = float(words[1])
    c = float(words[4])
    numbers = " ".join(words[5:]).split()
    num_sv, length = int(numbers[0]), int(numbers[1])
    values = [float(x) for x in numbers[2:]]
    svs = []
    for k in range(num_sv):
        rec = values[k * (length + 1):(k + 1) * (length + 1)]
        svs.append((rec[0], rec[1:length], rec[length]))
    return kernel, sigma, c, svs


def line(values):
    return " ".join("%d:%.9g" % (j + 1, v) for j, v in enumerate(values))


def timed(args):
    start = time.perf_counter()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def predict(d):
    kernel, sigma, c, svs = read_model(d + "/svm_model.sv")
    assert kernel == 1
    gamma = 1.0 / (2.0 * sigma * sigma)
    with open(d + "/libsvm.model", "w") as f:
        f.write("svm_type c_svc\nkernel_type rbf\ngamma %.9g\nnr_class 2\n" % gamma)
        f.write("total_sv %d\nrho 0\nlabel 1 -1\n" % len(svs))
        pos = sum(1 for a, x, y in svs if y > 0)
        f.write("nr_sv %d %d\nSV\n" % (pos, len(svs) - pos))
        # libsvm wants the vectors of the first label first.
        for want in (1.0, -1.0):
            for a, x, y in svs:
                if y == want:
                    f.write("%.9g %s\n" % (a * y, line(x)))
    data = floats(d + "/svm_data.f32")
    n = len(data) // 10
    with open(d + "/libsvm.data", "w") as f:
        for i in range(n):
            f.write("1 %s\n" % line(data[i * 10:(i + 1) * 10]))
    t = timed(["svm-predict", d + "/libsvm.data", d + "/libsvm.model", d + "/libsvm.out"])
    ours = floats(d + "/svm_labels.f32")
    with open(d + "/libsvm.out") as f:
        theirs = [float(x) for x in f]
    same = sum(1 for a, b in zip(ours, theirs) if a == b)
    print("svm-predict: %d patterns, %d support vectors: %.3f s (same label as ours: %d)"
          % (n, len(svs), t, same))


def train(d):
    kernel, sigma, c, svs = read_model(d + "/svm_model.sv")
    gamma = 1.0 / (2.0 * sigma * sigma)
    data = floats(d + "/svm_train.f32")
    n = len(data) // 11
    with open(d + "/libsvm.train", "w") as f:
        for i in range(n):
            row = data[i * 11:(i + 1) * 11]
            f.write("%d %s\n" % (int(row[10]), line(row[:10])))
    t = timed(["svm-train", "-t", "2", "-c", "%g" % c, "-g", "%.9g" % gamma,
               d + "/libsvm.train", d + "/libsvm.trained"])
    print("svm-train: %d patterns: %.3f s" % (n, t))


def main():
    d = sys.argv[1]
    wanted = sys.argv[2:] or ["predict", "train"]
    if "predict" in wanted:
        predict(d)
    if "train" in wanted:
        train(d)


if __name__ == "__main__":
    main()
