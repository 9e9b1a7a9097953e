namespace qel { void cpu_runtime_anchor() {} }
