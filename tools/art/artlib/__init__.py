"""Modules of the art generator; each has build(out) writing through artlib.outputs.Outputs."""
