"""The beat and downbeat network: the 128 mel bands of each frame as channels,
two plain convolutions over time, then a stack of residual convolutions
dilated 1, 2, 4 ... 512 frames (a temporal convolutional network, about 20 s
of context on each side), and one 1x1 convolution per output.

Every layer is a 2-D convolution with a (1, k) kernel over [batch, channels,
1, frames], an ELU or an addition, so the exported file needs nothing the
inference engine lacks, and zero padding at the chunk edges is the same in
training and in use.
"""

import torch
from torch import nn

MEL_BANDS = 128
INPUT_SCALE = 0.25  # log-mel values run to about 12
FRONT_CHANNELS = 64
CHANNELS = 64
DILATIONS = [1, 2, 4, 8, 16, 32, 64, 128, 256, 512]
KERNEL = 3


def _conv(inputs, outputs, kernel=1, dilation=1):
    return nn.Conv2d(inputs, outputs, (1, kernel), dilation=(1, dilation), padding=(0, dilation * (kernel - 1) // 2))


class Block(nn.Module):
    def __init__(self, dilation, dropout):
        super().__init__()
        self.dilated = _conv(CHANNELS, CHANNELS, KERNEL, dilation)
        self.mix = _conv(CHANNELS, CHANNELS)
        self.dropout = nn.Dropout2d(dropout)

    def forward(self, x):
        return x + self.mix(self.dropout(nn.functional.elu(self.dilated(x))))


class MeterLineNet(nn.Module):
    def __init__(self, dropout=0.1):
        super().__init__()
        self.front = _conv(MEL_BANDS, FRONT_CHANNELS, KERNEL)
        self.narrow = _conv(FRONT_CHANNELS, CHANNELS, KERNEL)
        self.blocks = nn.ModuleList(Block(d, dropout) for d in DILATIONS)
        self.beat = _conv(CHANNELS, 1)
        self.downbeat = _conv(CHANNELS, 1)

    def forward(self, mel):
        """mel [batch, frames, 128] -> (beat logits, downbeat logits), each [batch, frames]."""
        x = (mel * INPUT_SCALE).transpose(1, 2).unsqueeze(2)
        x = nn.functional.elu(self.front(x))
        x = nn.functional.elu(self.narrow(x))
        for block in self.blocks:
            x = block(x)
        x = nn.functional.elu(x)
        return self.beat(x)[:, 0, 0, :], self.downbeat(x)[:, 0, 0, :]


def multiply_adds_per_frame():
    front = MEL_BANDS * FRONT_CHANNELS * KERNEL + FRONT_CHANNELS * CHANNELS * KERNEL
    return front + len(DILATIONS) * (CHANNELS * CHANNELS * (KERNEL + 1)) + 2 * CHANNELS


def receptive_field():
    return 1 + 2 * (KERNEL - 1) // 2 * 2 + sum(d * (KERNEL - 1) for d in DILATIONS)


if __name__ == "__main__":
    import time
    torch.set_num_threads(4)
    net = MeterLineNet()
    print("parameters", sum(p.numel() for p in net.parameters()), "multiply-adds per frame",
          multiply_adds_per_frame(), "receptive field", receptive_field())
    x = torch.randn(8, 1500, 128)
    for _ in range(2):
        start = time.time()
        beat, down = net(x)
        (beat.sum() + down.sum()).backward()
        print("forward and backward of 8 x 1500 frames", time.time() - start)
